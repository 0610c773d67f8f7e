// The host's hooks and the control actions: each showing, the version takeover, the slider, the
// links, and letting the pane go.
#include "PaneFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Prefixes that filter the timeline down to the steps a showing takes. The bare "log: " keeps
// every log line, so any log the pane writes during a showing shows up in the compared list and
// must be expected by the case.
const std::vector<std::string> kSteps = {
    "log: ",
    "notification posted: com.corvantix.tandrel.ShutdownRequest",
    "alert shown",
    "alert dismissed",
    "launch requested",
    "defaults saved"};

// PrintTo prints only the case name, so a failing parameter is reported by that name rather than
// as raw bytes of the struct.
struct ShowingCase {
  const char* name;
  friend void PrintTo(const ShowingCase& c, std::ostream* os) { *os << c.name; }
  std::optional<std::string> stamp;  // nothing: no domain
  // The whole filtered timeline of one showing, compared element by element and in order.
  std::vector<std::string> steps;
};

class Showing : public PaneTest, public ::testing::WithParamInterface<ShowingCase> {};

// The stamp is stored before load() because the fixture loads the pane only on demand, so the
// pane's first read already sees it; the delay is fixed at 1.0 for every case.
TEST_P(Showing, TakesItsStepsInOrder) {
  const ShowingCase& c = GetParam();
  if (c.stamp) storePrefs(*c.stamp, NSNumber::numberWithFloat(1.0f));
  load();
  // FreshInstall has no stamp and so runs with no daemon; the other cases have one running, as the
  // version that saved the stamp would have left it.
  if (c.stamp) launchDaemon();  // the daemon of whichever version saved the stamp
  // Clearing after load and the daemon launch leaves only the lines that host->show() itself
  // writes.
  timeline.clear();
  host->show();
  EXPECT_THAT(timelineOf(kSteps), ElementsAreArray(c.steps));
}

const std::string kSaved = "defaults saved: com.corvantix.tandrel";
const std::string kLoginSaved = "defaults saved: loginwindow";

// FreshInstall saves, asks to launch the daemon from the bundle's Resources folder, then writes
// the login list and saves twice more. SameVersion only saves once. Update, with the older stamp
// "0.9", first logs, posts the shutdown request, writes the login list and shows the one-button
// alert, then takes the same launch steps as a fresh install. The last argument names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    PaneHostHooks, Showing,
    ::testing::Values(
        ShowingCase{"FreshInstall",
                    std::nullopt,
                    {kSaved,
                     "launch requested: " + tandrel_test::kPaneBundlePath +
                         "/Contents/Resources/Tandrel.app",
                     kLoginSaved, kSaved, kSaved}},
        ShowingCase{"SameVersion", "1.0.0", {kSaved}},
        ShowingCase{
            "Update",
            "0.9",
            {kSaved, "log: Update installed, quitting old version's background application",
             "notification posted: com.corvantix.tandrel.ShutdownRequest", kLoginSaved, kSaved,
             "alert shown: Tandrel has been updated.", "alert dismissed: Tandrel has been updated.",
             "launch requested: " + tandrel_test::kPaneBundlePath +
                 "/Contents/Resources/Tandrel.app",
             kLoginSaved, kSaved, kSaved}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second showing after leave() must not repeat the takeover: one alert, one shutdown request,
// one launch request in all.
TEST_F(PaneTest, TheTakeoverHappensOnceAndItsAlertHasOneButton) {
  storePrefs("0.9", NSNumber::numberWithFloat(1.0f));
  load();
  host->show();
  host->leave();
  host->show();
  // ASSERT rather than EXPECT, so the index into alerts() below is only reached when exactly one
  // alert exists.
  ASSERT_EQ(desktop.alerts().size(), 1u);
  const sim::Alert& alert = desktop.alerts()[0];
  EXPECT_EQ(alert.kind, sim::Alert::Kind::Panel);
  EXPECT_EQ(alert.message,
            host->bundle().localizedStringForKey("Update.Installed.Message", "", "Localizable"));
  // The alert's texts are compared with the bundle's localized strings, so the test does not
  // depend on the language of the texts.
  EXPECT_THAT(alert.buttons, ElementsAre(host->bundle().localizedStringForKey(
                                 "Update.Installed.DefaultButton", "", "Localizable")));
  EXPECT_EQ(posted(kTandrelShutdownRequestNotification), 1);
  EXPECT_EQ(desktop.launchRequests().size(), 1u);
}

struct PressureCase {
  const char* name;
  friend void PrintTo(const PressureCase& c, std::ostream* os) { *os << c.name; }
  bool withSender;
  std::optional<float> pressure;  // nothing: no current event
  bool saves;
};

class SliderAction : public PaneTest, public ::testing::WithParamInterface<PressureCase> {};

// Across the cases, the text always follows the slider, while the domain is written only when the
// sender is the slider and the current event's pressure is not 1.0 (0.0, 0.5 or no event).
// Pressure 1.0 stands for a button still held; a null sender never saves.
TEST_P(SliderAction, UpdatesTheTextAlwaysAndSavesOnlyOnceTheButtonIsUp) {
  const PressureCase& c = GetParam();
  storePrefs("1.0.0", NSNumber::numberWithFloat(1.0f));
  load();
  // std::nullopt here means the desktop has no current event at all.
  desktop.setCurrentEvent(c.pressure);
  inPane([&](auto& pane) {
    // The value is set on the slider first and the action called after it, in the order a control
    // sends its action.
    pane.clickAndHoldTimeSlider->setFloatValue(1.75f);
    pane.clickAndHoldTimeSliderMoved(c.withSender ? pane.clickAndHoldTimeSlider : nullptr);
  });
  EXPECT_EQ(host->delayText().stringValue(), "1.75");
  // domain() is dereferenced directly because storePrefs above always creates it; without a save
  // the delay stays at the stored 1.0.
  EXPECT_EQ(*domain()->objectForKey(kTandrelPopupDelayKey),
            PropertyList(NSNumber::numberWithFloat(c.saves ? 1.75f : 1.0f)));
}

INSTANTIATE_TEST_SUITE_P(PaneHostHooks, SliderAction,
                         ::testing::Values(PressureCase{"Dragging", true, 1.0f, false},
                                           PressureCase{"Released", true, 0.0f, true},
                                           PressureCase{"HalfPressure", true, 0.5f, true},
                                           PressureCase{"NoEvent", true, std::nullopt, true},
                                           PressureCase{"NoSender", false, 0.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two moves with the button held are one drag: the text follows the last move, and the domain is
// written only at releaseSlider(), exactly once.
TEST_F(PaneTest, DraggingTheSliderWritesTheDomainOnceAtTheRelease) {
  storePrefs("1.0.0", NSNumber::numberWithFloat(1.0f));
  load();
  timeline.clear();
  host->moveSlider(1.2f);
  host->moveSlider(1.4f);
  EXPECT_EQ(host->delayText().stringValue(), "1.4");
  EXPECT_TRUE(timelineOf({kSaved}).empty());
  host->releaseSlider();
  EXPECT_EQ(timelineOf({kSaved}).size(), 1u);
}

// The count of saves after show() is taken first, so the check is only that leave() adds one,
// whatever the showing wrote.
TEST_F(PaneTest, LeavingThePaneSavesEvenWhenNothingChanged) {
  storePrefs("1.0.0", NSNumber::numberWithFloat(1.0f));
  load();
  host->show();
  std::size_t saves = timelineOf({kSaved}).size();
  host->leave();
  EXPECT_EQ(timelineOf({kSaved}).size(), saves + 1);
}

// The label shows the short version verbatim, with its spaces and parentheses kept.
TEST_F(PaneTest, TheVersionShownIsExactlyTheBundlesShortVersion) {
  load(MakeBundle("2.3 (beta 4)"));
  EXPECT_EQ(host->aboutVersion().stringValue(), "2.3 (beta 4)");
}

// doNothingAction with a null sender must add nothing, so the workspace records only the single
// URL open from the web link.
TEST_F(PaneTest, TheLinksOpenTheMakersPageAndNothingElseActs) {
  load();
  host->clickWebLink();
  inPane([](auto& pane) { pane.doNothingAction(nullptr); });
  EXPECT_THAT(desktop.workspaceOpens(), ElementsAre("URL https://www.corvantix.com/"));
}

// The daemon is running right after clickOn(), while after clickOff() it needs a tenth of a second
// of run loop to be gone; the matrix then selects tag 1.
TEST_F(PaneTest, TheSwitchCellsStartAndStopTheDaemon) {
  storePrefs("1.0.0", NSNumber::numberWithFloat(1.0f));
  load();
  host->clickOn();
  ASSERT_NE(runningDaemon(), nullptr);
  host->clickOff();
  desktop.runFor(0.1);
  EXPECT_EQ(runningDaemon(), nullptr);
  EXPECT_EQ(host->switchMatrix().selectedTag(), 1);
}

// Mended: a controller that the host lets go while its run loop goes on takes its observer and
// its timers with it, and nothing calls into it afterwards; its pending notification is posted
// at once rather than withdrawn, so that the daemon hears of the last save.
TEST_F(PaneTest, APaneLetGoWhileTheHostRunsLeavesNothingBehind) {
  load();
  host->show();  // pending: a notification, the check, the eye
  // Unloading posts the update notification still pending from the showing at once, which the next
  // line checks.
  host->unload();
  EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), 1);
  // Ten seconds lets any timer or delayed call left from the showing come due.
  desktop.runFor(10.0);
  {
    // The pong is posted from the test process, as a daemon would answer; no live object of the
    // host process may be left to take it.
    sim::ProcessScope scope(desktop.testProcess());
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kTandrelPongNotification,
                                                                           nullptr);
  }
  desktop.runFor(1.0);
  // On failure the descriptions of whatever objects are still alive in the host process are
  // printed.
  EXPECT_EQ(desktop.liveObjectCount(&host->process()), 0)
      << ::testing::PrintToString(desktop.liveObjectDescriptions(&host->process()));
  EXPECT_EQ(posted(kTandrelUpdatePreferencesNotification), 1) << "once, at the unload";
}

}  // namespace
