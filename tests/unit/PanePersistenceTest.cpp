// The pane's side of the shared domain: what a load makes of it, what a save leaves in it, and
// when the daemon hears of a save.
#include "PaneFixture.h"

#include <Foundation/NSURL.h>

#include <limits>

namespace {

using ::testing::ElementsAre;

// One row per starting state of the shared domain and what the pane must make of it.
struct LoadCase {
  const char* name;
  friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
  bool domainExists;
  std::optional<PropertyList> stamp;
  std::optional<PropertyList> delay;
  // firstRun holds only when no stamp was stored at all; updateFirstRun holds when a stamp exists
  // but is not the bundle's version string.
  bool firstRun;
  bool updateFirstRun;
  float shown;  // with a double-click interval of 30 ticks, the default is 0.6 s
};

class PrefsLoad : public PaneTest, public ::testing::WithParamInterface<LoadCase> {};

// The pane's version is "1.0b2", so that a stamp can differ from it in letter case only.
TEST_P(PrefsLoad, SetsTheFlagsAndTheDelayControls) {
  const LoadCase& c = GetParam();
  if (c.domainExists) storePrefs(c.stamp, c.delay);
  load(MakeBundle("1.0b2"));
  inPane([](auto& pane) { pane.reloadPrefs(); });
  EXPECT_EQ(host->pane()->firstRun, c.firstRun);
  EXPECT_EQ(host->pane()->updateFirstRun, c.updateFirstRun);
  // The slider and the text field must agree with each other and with the expected value.
  EXPECT_EQ(host->slider().floatValue(), c.shown);
  EXPECT_EQ(host->delayText().floatValue(), c.shown);
}

// A stamp differing only in case, or not a string at all, counts as another version. A delay of
// zero, NaN or infinity, whether stored as a number or as text, or no delay at all, falls back to
// the default 0.6 s. "1.25" as text is read as a number.
INSTANTIATE_TEST_SUITE_P(
    PanePersistence, PrefsLoad,
    ::testing::Values(
        LoadCase{"NoDomain", false, std::nullopt, std::nullopt, true, false, 0.6f},
        LoadCase{"EmptyDomain", true, std::nullopt, std::nullopt, true, false, 0.6f},
        LoadCase{"EqualStamp", true, "1.0b2", NSNumber::numberWithFloat(1.5f), false, false, 1.5f},
        LoadCase{"OlderStamp", true, "0.9", NSNumber::numberWithFloat(1.5f), false, true, 1.5f},
        LoadCase{"NewerStamp", true, "2.0", NSNumber::numberWithFloat(1.5f), false, true, 1.5f},
        LoadCase{"StampDiffersInCaseOnly", true, "1.0B2", NSNumber::numberWithFloat(1.5f), false,
                 true, 1.5f},
        LoadCase{"StampNotAString", true, NSNumber::numberWithInteger(1), std::nullopt, false, true,
                 0.6f},
        LoadCase{"StoredZero", true, "1.0b2", NSNumber::numberWithFloat(0.0f), false, false, 0.6f},
        LoadCase{"NoDelay", true, "1.0b2", std::nullopt, false, false, 0.6f},
        LoadCase{"DelayAsText", true, "1.0b2", "1.25", false, false, 1.25f},
        // Mended: these showed as "nan" or "inf" and were saved back as they were.
        LoadCase{"StoredNotANumber", true, "1.0b2",
                 NSNumber::numberWithDouble(std::numeric_limits<double>::quiet_NaN()), false, false,
                 0.6f},
        LoadCase{"StoredInfinity", true, "1.0b2",
                 NSNumber::numberWithDouble(std::numeric_limits<double>::infinity()), false, false,
                 0.6f},
        LoadCase{"NotANumberAsText", true, "1.0b2", "nan", false, false, 0.6f},
        LoadCase{"InfinityAsText", true, "1.0b2", "-inf", false, false, 0.6f}),
    [](const auto& info) { return std::string(info.param.name); });

// 45 ticks at 0.02 s each gives 0.9 s. The product is computed as a double and converted, so it
// matches the slider's float exactly.
TEST_F(PaneTest, TheDefaultDelayFollowsTheDoubleClickInterval) {
  desktop.doubleClickTicks = 45;
  load(MakeBundle("1.0b2"));
  inPane([](auto& pane) { pane.reloadPrefs(); });
  EXPECT_EQ(host->slider().floatValue(), float(45 * 0.02));
}

// The old domain has a stray key and the stale stamp "0.1". After one save, only the bundle's
// version as the stamp and the slider's delay remain, and allKeys must list them in this order.
TEST_F(PaneTest, EverySaveLeavesExactlyTheStampAndTheDelayInThatOrder) {
  {
    NSDictionary old;
    old.setObject(NSNumber::numberWithFloat(2.0f), kTandrelPopupDelayKey);
    old.setObject("Anything", "SomeOtherKey");
    old.setObject("0.1", kTandrelFirstRunKey);
    sim::ProcessScope scope(desktop.testProcess());
    desktop.defaultsStore().writeDomain(kTandrelDomain, &old);
  }
  load(MakeBundle("1.0b2"));
  inPane([](auto& pane) {
    pane.reloadPrefs();
    pane.clickAndHoldTimeSlider->setFloatValue(1.75f);
    pane.synchronizePrefs();
  });
  std::optional<NSDictionary> saved = domain();
  ASSERT_TRUE(saved);
  EXPECT_THAT(saved->allKeys(), ElementsAre(kTandrelFirstRunKey, kTandrelPopupDelayKey));
  EXPECT_EQ(*saved->objectForKey(kTandrelFirstRunKey), PropertyList("1.0b2"));
  EXPECT_EQ(*saved->objectForKey(kTandrelPopupDelayKey),
            PropertyList(NSNumber::numberWithFloat(1.75f)));
}

// Saves at 0, 0.2 and 0.4 s each write the domain, but each one restarts the wait. The single
// notification comes exactly 0.5 s after the last save: not at 0.499 s, and never again within the
// next five seconds.
TEST_F(PaneTest, ARunOfSavesTellsTheDaemonOnceHalfASecondAfterTheLast) {
  load(MakeBundle("1.0b2"));
  inPane([](auto& pane) { pane.synchronizePrefs(); });
  desktop.runFor(0.2);
  inPane([](auto& pane) { pane.synchronizePrefs(); });
  desktop.runFor(0.2);
  inPane([](auto& pane) { pane.synchronizePrefs(); });
  CFAbsoluteTime last = desktop.now();
  EXPECT_EQ(timelineOf({"defaults saved: com.corvantix.tandrel"}).size(), 3u)
      << "the domain is written at every save";
  desktop.runUntil(last + 0.499);
  EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), 0);
  desktop.runUntil(last + 0.5);
  EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), 1);
  desktop.runFor(5.0);
  EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), 1);
}

// Mended: the pane's teardown withdrew the pending notification, and the daemon kept the old
// delay until its next launch. Now the teardown posts it at once, whether the host goes on
// running or quits.
TEST_F(PaneTest, LettingThePaneGoSoonAfterASaveTellsTheDaemonAtOnce) {
  // Both ways of letting the pane go are checked on the same desktop, so the count is taken before
  // each round and compared relative to it.
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "the host quits" : "the host goes on");
    load(MakeBundle("1.0b2"));
    long before = posted(kTandrelUpdatePreferencesNotification);
    inPane([](auto& pane) {
      pane.clickAndHoldTimeSlider->setFloatValue(2.0f);
      pane.synchronizePrefs();
    });
    // 0.2 s is shorter than the half second of waiting, so the notification is still pending when
    // the pane is let go.
    desktop.runFor(0.2);
    if (quit) {
      host->quit();
    } else {
      host->unload();
    }
    EXPECT_EQ(*domain()->objectForKey(kTandrelPopupDelayKey),
              PropertyList(NSNumber::numberWithFloat(2.0f)));
    EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), before + 1);
    desktop.runFor(5.0);
    EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), before + 1) << "posted once";
    // Resetting the host lets the next round load a new pane.
    host.reset();
  }
}

// Running a full second lets the save's notification go out first, so the unload has nothing
// pending to post.
TEST_F(PaneTest, LettingThePaneGoWithNothingPendingTellsTheDaemonNothing) {
  load(MakeBundle("1.0b2"));
  inPane([](auto& pane) { pane.synchronizePrefs(); });
  desktop.runFor(1.0);
  ASSERT_EQ(posted(kTandrelUpdatePreferencesNotification), 1);
  host->unload();
  desktop.runFor(1.0);
  EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), 1);
}

// Mended: the slider's float setter skipped its range, so a stored delay past the slider's end
// was shown and saved as it was. The shipped layout's slider runs from 0.1 to 2 seconds.
TEST_F(PaneTest, AStoredDelayOutsideTheSliderIsShownAndSavedAtItsEnd) {
  struct Case {
    float stored;
    float kept;
  };
  // 5 and 2.5 are kept at 2, 0.05 and -2 at 0.1, and 1.5 within the range is kept as it is.
  for (Case c : {Case{5.0f, 2.0f}, Case{2.5f, 2.0f}, Case{0.05f, 0.1f}, Case{-2.0f, 0.1f},
                 Case{1.5f, 1.5f}}) {
    SCOPED_TRACE(c.stored);
    // Each round overwrites the domain before loading, and the host is reset at its end.
    storePrefs("1.0b2", NSNumber::numberWithFloat(c.stored));
    load(MakeBundle("1.0b2"));
    inPane([](auto& pane) {
      pane.reloadPrefs();
      pane.synchronizePrefs();
    });
    EXPECT_EQ(host->slider().floatValue(), c.kept);
    EXPECT_EQ(*domain()->objectForKey(kTandrelPopupDelayKey),
              PropertyList(NSNumber::numberWithFloat(c.kept)));
    host.reset();
  }
}

// After a showing and leaving, the NaN is replaced by the default: 0.6 in the text and 0.6 written
// back to the domain.
TEST_F(PaneTest, AStoredNotANumberIsSavedBackAsTheDefaultDelay) {
  storePrefs("1.0b2", NSNumber::numberWithDouble(std::numeric_limits<double>::quiet_NaN()));
  load(MakeBundle("1.0b2"));
  host->show();
  host->leave();
  EXPECT_EQ(host->delayText().stringValue(), "0.6");
  EXPECT_EQ(*domain()->objectForKey(kTandrelPopupDelayKey),
            PropertyList(NSNumber::numberWithFloat(0.6f)));
}

// Without a short version the stamp is the empty string: the delay is saved with it, and the
// stamp matches at the next showing, so the first start is not repeated at every showing.
TEST_F(PaneTest, ABundleWithoutAShortVersionStillSavesTheDelayAndStartsTheDaemonOnce) {
  // The stamp saved is the empty string; across the later show and leave cycles the daemon is
  // launched only once, and no shutdown request is ever posted.
  load(MakeBundle(std::nullopt));
  host->show();
  desktop.runFor(0.1);
  host->moveSlider(1.5f);
  host->releaseSlider();
  std::optional<NSDictionary> saved = domain();
  ASSERT_TRUE(saved);
  ASSERT_NE(saved->objectForKey(kTandrelPopupDelayKey), nullptr);
  EXPECT_EQ(*saved->objectForKey(kTandrelPopupDelayKey),
            PropertyList(NSNumber::numberWithFloat(1.5f)));
  ASSERT_NE(saved->objectForKey(kTandrelFirstRunKey), nullptr);
  EXPECT_EQ(*saved->objectForKey(kTandrelFirstRunKey), PropertyList(""));
  host->leave();
  host->show();
  host->leave();
  host->show();
  EXPECT_EQ(desktop.launchRequests().size(), 1u);
  EXPECT_EQ(host->aboutVersion().stringValue(), "");
  EXPECT_EQ(posted(kTandrelShutdownRequestNotification), 0);
}

// A plain test that opens the built bundle itself, with its own desktop, instead of loading a
// pane.
TEST(PaneBundle, TheBuiltBundleNamesItsClassAndVersionAndHasEveryText) {
  sim::Desktop desktop;
  std::unique_ptr<NSBundle> bundle = NSBundle::bundleWithPath(tandrel_test::kPaneBundlePath);
  ASSERT_TRUE(bundle);
  const PropertyList* version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
  ASSERT_TRUE(version && version->string());
  EXPECT_FALSE(version->string()->empty());
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("NSPrincipalClass"),
            PropertyList("ComCorvantixTandrelPreferenceController"));
  for (const char* key :
       {"DaemonLaunchErrorSheet.Title", "DaemonLaunchErrorSheet.DefaultButton",
        "DaemonLaunchErrorSheet.Message", "Update.Installed.Title", "Update.Installed.Message",
        "Update.Installed.DefaultButton", "CorvantixDotComUrl"}) {
    // The empty default makes an empty result mean a missing key, since the last check shows a
    // missing key returns the default given.
    EXPECT_NE(bundle->localizedStringForKey(key, "", "Localizable"), "") << key;
  }
  // The maker's page text must parse as a URL, since the web link opens it.
  EXPECT_TRUE(NSURL::URLWithString(bundle->localizedStringForKey("CorvantixDotComUrl", "", "")));
  EXPECT_EQ(bundle->localizedStringForKey("NoSuchKey", "fallback", "Localizable"), "fallback");
}

}  // namespace
