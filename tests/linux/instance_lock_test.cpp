// The instance lock's file name: one per display, however $DISPLAY spells it, so that a launcher
// and a running instance started with different spellings still find each other.

#include "tandrel/desktop/instance_lock.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

TEST(CanonicalDisplayName, SpellsEveryNameOfOneDisplayAlike) {
  const struct {
    const char* spelled;
    const char* canonical;
  } cases[] = {
      {":7", ":7"},
      {":7.0", ":7"},
      {":7.1", ":7"},
      {"unix:7", ":7"},
      {"unix:7.0", ":7"},
      // Over TCP the host names another machine's server.
      {"otherhost:7.0", "otherhost:7"},
      {"otherhost:7", "otherhost:7"},
      {":70", ":70"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tandrel::desktop::CanonicalDisplayName(c.spelled), c.canonical) << c.spelled;
  }
}

TEST(InstanceLockPath, IsOneFileForEverySpellingOfTheDisplay) {
  setenv("DISPLAY", ":7", 1);
  const std::string path = tandrel::desktop::InstanceLockPath("com.example.app");
  for (const char* spelled : {":7.0", "unix:7", "unix:7.0"}) {
    setenv("DISPLAY", spelled, 1);
    EXPECT_EQ(tandrel::desktop::InstanceLockPath("com.example.app"), path) << spelled;
  }
  setenv("DISPLAY", ":8", 1);
  EXPECT_NE(tandrel::desktop::InstanceLockPath("com.example.app"), path);
}

}  // namespace
