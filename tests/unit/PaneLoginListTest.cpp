// The login launch list: exactly one entry for the daemon while it is marked running.
#include "PaneFixture.h"

#include <filesystem>

namespace {

using ::testing::ElementsAreArray;

// Items by short name: "daemon" names the daemon by its absolute path, "~daemon" and
// "~tester/daemon" through a tilde, "link" by a route that is not normalised, "other" another
// application, "no path" an item without "Path", and "entry" the element the pane writes.
PropertyList Item(const std::string& name) {
  // inHome begins with "/Library", eight characters, which the "link" item below drops to insert
  // its detour.
  const std::string home = "/Users/tester";
  const std::string inHome =
      "/Library/PreferencePanes/Tandrel.prefPane/Contents/Resources/"
      "Tandrel.app";
  NSDictionary item;
  // Only "entry" has Hide set to true, so it differs from "daemon", which has the same Path but
  // Hide false.
  if (name == "entry") {
    item.setObject(NSNumber::numberWithBool(true), "Hide");
    item.setObject(home + inHome, "Path");
    return item;
  }
  item.setObject(NSNumber::numberWithBool(false), "Hide");
  // Names that match none of these, such as "no path", give an item with Hide false and no Path.
  if (name == "daemon") item.setObject(home + inHome, "Path");
  if (name == "~daemon") item.setObject("~" + inHome, "Path");
  if (name == "~tester/daemon") item.setObject("~tester" + inHome, "Path");
  // With "/Library" cut off by substr(8), the path is home +
  // "/Library/../Library/PreferencePanes/Tandrel.prefPane/Contents/Resources/Tandrel.app": the
  // same file, spelled differently.
  if (name == "link") item.setObject(home + "/Library/../Library" + inHome.substr(8), "Path");
  if (name == "other") item.setObject("/Applications/Notes.app", "Path");
  return item;
}

// The array keeps the order of the names, so an expected list is compared in order.
NSArray Items(const std::vector<std::string>& names) {
  NSArray items;
  for (const std::string& name : names) items.push_back(Item(name));
  return items;
}

struct LoginCase {
  const char* name;
  friend void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }
  // An absent key, unlike an empty list, means loginwindow's domain exists but has no launch list.
  std::optional<std::vector<std::string>> before;  // nothing: the key is absent
  bool running;
  std::vector<std::string> after;
};

class LoginList : public PaneTest, public ::testing::WithParamInterface<LoginCase> {};

// loginwindow's domain is written from the test process with an unrelated key that must survive.
// The pane then writes the list once for the given running state, and a second call must leave the
// domain unchanged.
TEST_P(LoginList, HoldsTheDaemonExactlyOnceAtTheEndWhileItRuns) {
  const LoginCase& c = GetParam();
  {
    NSDictionary login;
    login.setObject("kept as it is", "SomeOtherKey");
    if (c.before) login.setObject(Items(*c.before), "AutoLaunchedApplicationDictionary");
    sim::ProcessScope scope(desktop.testProcess());
    desktop.defaultsStore().writeDomain("loginwindow", &login);
  }
  load(MakeBundle("1.0"));
  inPane([&](auto& pane) {
    pane.setDaemonIsRunning(c.running);
    pane.toggleDaemonAtLogin();
  });
  std::optional<NSDictionary> once = domain("loginwindow");
  ASSERT_TRUE(once);
  EXPECT_EQ(*once->objectForKey("SomeOtherKey"), PropertyList("kept as it is"));
  const PropertyList* items = once->objectForKey("AutoLaunchedApplicationDictionary");
  // The key must be present and hold an array, even when no item is left in it.
  ASSERT_TRUE(items && items->array()) << "the key is written also when the list is empty";
  EXPECT_THAT(*items->array(), ElementsAreArray(Items(c.after)));

  inPane([](auto& pane) { pane.toggleDaemonAtLogin(); });
  EXPECT_EQ(domain("loginwindow"), once) << "twice is the same as once";
}

// When running, every daemon item, by absolute path or by either tilde form, is removed wherever
// it stands and one "entry" is appended at the end; when off, all of them are removed. A path
// reached through ".." is not taken for the daemon and is kept. An absent key becomes ["entry"] or
// an empty list.
INSTANTIATE_TEST_SUITE_P(
    PaneLoginList, LoginList,
    ::testing::Values(
        LoginCase{"AppendedAfterTheOthers",
                  std::vector<std::string>{"other", "no path"},
                  true,
                  {"other", "no path", "entry"}},
        LoginCase{"DuplicatesAndTildePathsCollapseIntoOneAtTheEnd",
                  std::vector<std::string>{"daemon", "other", "~daemon", "~tester/daemon", "daemon",
                                           "no path"},
                  true,
                  {"other", "no path", "entry"}},
        LoginCase{"TheEntryItselfMovesToTheEnd",
                  std::vector<std::string>{"entry", "other"},
                  true,
                  {"other", "entry"}},
        LoginCase{"ClearedWhenOff",
                  std::vector<std::string>{"other", "daemon", "~daemon", "no path", "entry"},
                  false,
                  {"other", "no path"}},
        LoginCase{"ClearedToAnEmptyList", std::vector<std::string>{"~daemon"}, false, {}},
        LoginCase{"AnotherRouteIsNotRecognised",
                  std::vector<std::string>{"link"},
                  true,
                  {"link", "entry"}},
        LoginCase{"NoListWhileRunning", std::nullopt, true, {"entry"}},
        LoginCase{"NoListWhileOff", std::nullopt, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// No loginwindow domain is written at all, so the domain itself must be created holding a list of
// only the entry.
TEST_F(PaneTest, TheLoginListIsCreatedWhenLoginwindowHasNoDomain) {
  load(MakeBundle("1.0"));
  inPane([](auto& pane) {
    pane.setDaemonIsRunning(true);
    pane.toggleDaemonAtLogin();
  });
  std::optional<NSDictionary> login = domain("loginwindow");
  ASSERT_TRUE(login);
  EXPECT_EQ(*login->objectForKey("AutoLaunchedApplicationDictionary"),
            PropertyList(Items({"entry"})));
}

// Mended: loginwindow's domain has other writers. An item another process adds between the
// pane's read and its write is kept: the write holds the store's lock of the domain.
TEST_F(PaneTest, AnotherWriterBetweenTheReadAndTheWriteOfTheLoginListLosesNothing) {
  load(MakeBundle("1.0"));
  // The interposed edit adds "other" to whatever list exists at that moment, creating the domain
  // and the list when they are absent.
  desktop.interposeDomainEdit("loginwindow", [](std::optional<NSDictionary>& login) {
    if (!login) login.emplace();
    const PropertyList* items = login->objectForKey("AutoLaunchedApplicationDictionary");
    NSArray list = items && items->array() ? *items->array() : NSArray();
    list.push_back(Item("other"));
    login->setObject(list, "AutoLaunchedApplicationDictionary");
  });
  inPane([](auto& pane) {
    pane.setDaemonIsRunning(true);
    pane.toggleDaemonAtLogin();
  });
  std::optional<NSDictionary> login = domain("loginwindow");
  ASSERT_TRUE(login);
  // Both the pane's entry and the other writer's item must be present, in this order.
  EXPECT_EQ(*login->objectForKey("AutoLaunchedApplicationDictionary"),
            PropertyList(Items({"entry", "other"})));
}

// Mended: a pane opened by a relative path wrote a relative "Path", which the login launcher
// resolves from another folder. The bundle's path is absolute whatever route reached it.
TEST_F(PaneTest, APaneOpenedByARelativePathListsTheDaemonByItsAbsolutePath) {
  // The working folder is changed to the bundle's parent, so "./Tandrel.prefPane/" reaches the
  // bundle by a relative route with a trailing slash.
  const std::filesystem::path pane = tandrel_test::kPaneBundlePath;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(pane.parent_path());
  std::unique_ptr<NSBundle> bundle =
      NSBundle::bundleWithPath("./" + pane.filename().string() + "/");
  // The old folder is restored before any assertion, so a failing ASSERT cannot leave the rest of
  // the tests in the bundle's parent folder.
  std::filesystem::current_path(before);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->bundlePath(), pane.lexically_normal().string());
  load(std::move(bundle));
  inPane([](auto& pane) {
    pane.setDaemonIsRunning(true);
    pane.toggleDaemonAtLogin();
  });
  std::optional<NSDictionary> login = domain("loginwindow");
  ASSERT_TRUE(login);
  const PropertyList* items = login->objectForKey("AutoLaunchedApplicationDictionary");
  // Exactly one item is expected, since the desktop starts without any login list.
  ASSERT_TRUE(items && items->array() && items->array()->size() == 1);
  const NSDictionary* entry = items->array()->front().dictionary();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*entry->objectForKey("Path"),
            PropertyList((pane.lexically_normal() / "Contents/Resources/Tandrel.app").string()));
}

}  // namespace
