// A domain the store cannot read: the pane's save never overwrites it in place, and the user
// hears of it once in a sheet; the daemon only ever reads it.
#include "PaneFixture.h"

#include <algorithm>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct UnreadableCase {
  const char* name;
  const char* domain;
  bool canBeSetAside;  // a corrupt file, or one that cannot even be opened
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class PaneUnreadableDomain : public PaneTest, public ::testing::WithParamInterface<UnreadableCase> {
 protected:
  // What the pane does to each domain: every showing saves its own, every start of the daemon
  // rewrites the login list. Twice, as a user switching on and off would.
  void saveTwice(const std::string& domain) {
    for (int i = 0; i < 2; ++i) {
      inPane([&](auto& pane) {
        if (domain == kTandrelDomain) {
          pane.reloadPrefs();
          pane.synchronizePrefs();
        } else {
          pane.setDaemonIsRunning(true);
          pane.toggleDaemonAtLogin();
        }
      });
    }
  }

  std::string text(const std::string& key) {
    return host->bundle().localizedStringForKey(key, "", "Localizable");
  }
};

TEST_P(PaneUnreadableDomain, IsSetAsideOrLeftAloneAndTheUserIsToldOnce) {
  const UnreadableCase& c = GetParam();
  load(MakeBundle("1.0b2"));
  {
    NSDictionary before;
    before.setObject("another program's entry", "Other");
    sim::ProcessScope scope(desktop.testProcess());
    desktop.defaultsStore().writeDomain(c.domain, &before);
  }
  desktop.makeDomainUnreadable(c.domain, c.canBeSetAside);
  timeline.clear();

  saveTwice(c.domain);

  const std::string kind = c.canBeSetAside ? "Preferences.SetAside" : "Preferences.NotSaved";
  ASSERT_EQ(desktop.alerts().size(), 1u) << "told once, however often the pane saves";
  const sim::Alert& sheet = desktop.alerts()[0];
  EXPECT_EQ(sheet.kind, sim::Alert::Kind::Sheet);
  EXPECT_EQ(sheet.window, "mainView");
  ASSERT_FALSE(text(kind + ".Title").empty()) << "the strings table lacks " << kind;
  EXPECT_EQ(sheet.title, text(kind + ".Title"));
  EXPECT_THAT(sheet.message, HasSubstr(text(kind + ".Message")));
  EXPECT_THAT(sheet.buttons, ElementsAre(text("Preferences.Problem.DefaultButton")));

  if (c.canBeSetAside) {
    // The message says where the old contents are; the domain is the pane's new one.
    EXPECT_THAT(sheet.message, HasSubstr(std::string(c.domain) + ".plist.corrupt"));
    EXPECT_EQ(timelineOf({"defaults set aside: "}).size(), 1u);
    std::optional<NSDictionary> saved = domain(c.domain);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->objectForKey("Other"), nullptr);
  } else {
    EXPECT_THAT(timelineOf({"defaults saved: " + std::string(c.domain)}), IsEmpty());
    EXPECT_FALSE(domain(c.domain)) << "still unreadable, never replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Domains, PaneUnreadableDomain,
    ::testing::Values(UnreadableCase{"CorruptPreferences", kTandrelDomain, true},
                      UnreadableCase{"UnopenablePreferences", kTandrelDomain, false},
                      UnreadableCase{"CorruptLoginList", "loginwindow", true},
                      UnreadableCase{"UnopenableLoginList", "loginwindow", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The daemon reads the domain at launch and at every notification and never writes it, so it
// never sets an unreadable one aside: only the pane, about to save, may.
TEST_F(PaneTest, TheDaemonOnlyReadsAnUnreadableDomain) {
  load(MakeBundle("1.0b2"));  // where the daemon is; the pane is never shown
  storePrefs("1.0b2", NSNumber::numberWithFloat(1.5f));
  desktop.makeDomainUnreadable(kTandrelDomain, true);
  timeline.clear();
  launchDaemon();
  desktop.runFor(1.0);
  {
    sim::ProcessScope scope(desktop.testProcess());
    NSDistributedNotificationCenter::defaultCenter()->postNotificationName(
        kTandrelUpdatePreferencesNotification, nullptr);
  }
  desktop.runFor(1.0);
  EXPECT_GE(timelineOf({"defaults unreadable: "}).size(), 2u);
  EXPECT_THAT(timelineOf({"defaults saved: ", "defaults set aside: ", "defaults not saved: "}),
              IsEmpty());
  EXPECT_FALSE(domain()) << "still the unreadable domain";
}

}  // namespace
