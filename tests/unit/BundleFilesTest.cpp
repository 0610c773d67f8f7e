// Bundles read from folders: an Info.plist or resource that is odd in any way never blocks,
// never aborts the process, and never stops the other files from being read.
#include <Foundation/NSBundle.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Ends the test, rather than letting it hang, should a read block.
class Watchdog {
 public:
  // alarm schedules SIGALRM after the given seconds. Its default action ends the process, so a
  // read that never returns fails the run instead of hanging it.
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  // alarm(0) cancels the pending alarm, so a test that ends in time is not killed later by its
  // watchdog.
  ~Watchdog() { ::alarm(0); }
};

// A strings table in XML form that maps Hello to Hi. Each case reads it back to show that a good
// resource is still found beside the odd file.
const std::string kStrings =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Hello</key><string>Hi</string>"
    "</dict></plist>";

// { "CFBundleShortVersionString": "1.0", "a<U+0000>b": "x" } in the binary form, the second key
// in UTF-16: libplist 2.2 aborts the process on reading that key.
std::string BinaryInfoWithNulKey() {
  const unsigned char bytes[] = {
      'b',  'p',  'l', 'i', 's', 't', '0', '0', 0xD2, 1,   2,   3,   4,  // dict of two at 8
      0x5F, 0x10, 26,  'C', 'F', 'B', 'u', 'n', 'd',  'l', 'e', 'S', 'h', 'o', 'r', 't',
      'V',  'e',  'r', 's', 'i', 'o', 'n', 'S', 't',  'r', 'i', 'n', 'g',  // key at 13
      0x63, 0,    'a', 0,   0,   0,   'b',                                 // key at 42
      0x53, '1',  '.', '0',                                                // value at 49
      0x51, 'x',                                                           // value at 53
      8,    13,   42,  49,  53,                                            // offsets at 55
      0,    0,    0,   0,   0,   0,   1,   1,   0,    0,   0,   0,   0,   0,   0,   5,
      0,    0,    0,   0,   0,   0,   0,   0,   0,    0,   0,   0,   0,   0,   0,   55};
  // The pointer-and-length constructor keeps the zero bytes inside the table, where construction
  // from a plain C string would stop at the first one.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// One odd set-up. make writes into the bundle's Contents folder, and loads says whether
// bundleWithPath should give a bundle.
struct BundleCase {
  const char* name;
  std::function<void(const fs::path& contents)> make;
  bool loads;  // an Info dictionary was read
};

class BundleFilesTest : public ::testing::TestWithParam<BundleCase> {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so templ then holds the folder it made. A failure ends
    // SetUp, and the test with it.
    char templ[] = "/tmp/tandrel-bundle-test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    // Resources is made for every case because the test writes Localizable.strings into it before
    // the case adds its odd file.
    fs::create_directories(root_ / "Pane.prefPane" / "Contents" / "Resources");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

void Write(const fs::path& path, const std::string& bytes) {
  // Binary mode writes the bytes as given, zero bytes included. The temporary stream closes at the
  // end of the statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_P(BundleFilesTest, LoadsOrFailsWithoutBlockingAndKeepsTheGoodFiles) {
  Watchdog watchdog(60);
  const fs::path contents = root_ / "Pane.prefPane" / "Contents";
  Write(contents / "Resources" / "Localizable.strings", kStrings);
  // The case's odd file goes in after the good strings file, so that file is there whatever the
  // case makes.
  GetParam().make(contents);
  std::unique_ptr<NSBundle> bundle = NSBundle::bundleWithPath((root_ / "Pane.prefPane").string());
  // A fifo, a link to a device or a folder in place of Info.plist gives no bundle. The binary Info
  // with the NUL key still gives one.
  ASSERT_EQ(bundle != nullptr, GetParam().loads);
  if (bundle) {
    // Reached only when a bundle loads. The good strings file must still be read beside the odd
    // Info or resource.
    EXPECT_EQ(bundle->localizedStringForKey("Hello", "", "Localizable"), "Hi");
  }
}

INSTANTIATE_TEST_SUITE_P(
    InfoAndResources, BundleFilesTest,
    ::testing::Values(
        BundleCase{
            "InfoIsAFifo",
            [](const fs::path& c) { ASSERT_EQ(::mkfifo((c / "Info.plist").c_str(), 0600), 0); },
            false},
        BundleCase{"InfoLinksToADevice",
                   [](const fs::path& c) { fs::create_symlink("/dev/zero", c / "Info.plist"); },
                   false},
        BundleCase{"InfoIsAFolder",
                   [](const fs::path& c) { fs::create_directory(c / "Info.plist"); }, false},
        BundleCase{"InfoIsBinaryWithANulKey",
                   [](const fs::path& c) { Write(c / "Info.plist", BinaryInfoWithNulKey()); },
                   true},
        BundleCase{"AResourceIsAFifo",
                   [](const fs::path& c) {
                     Write(c / "Info.plist", BinaryInfoWithNulKey());
                     // A fifo sits among the resources beside Localizable.strings. The bundle must
                     // still load, and the good table must still be read.
                     ASSERT_EQ(::mkfifo((c / "Resources" / "Other.strings").c_str(), 0600), 0);
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleFilesInfoTest, AnInfoDictionaryWithANulKeyKeepsItsOtherKeys) {
  char templ[] = "/tmp/tandrel-bundle-test.XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const fs::path root = templ;
  fs::create_directories(root / "Pane.prefPane" / "Contents");
  Write(root / "Pane.prefPane" / "Contents" / "Info.plist", BinaryInfoWithNulKey());
  std::unique_ptr<NSBundle> bundle = NSBundle::bundleWithPath((root / "Pane.prefPane").string());
  ASSERT_NE(bundle, nullptr);
  // The version key sits in the same dictionary as the NUL key and must survive its reading.
  const PropertyList* version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
  ASSERT_TRUE(version && version->string());
  EXPECT_EQ(*version->string(), "1.0");
  fs::remove_all(root);
}

// What the programs read from their Info dictionary: the string, or nothing for anything else.
TEST(BundleFilesInfoTest, StringForInfoDictionaryKeyGivesOnlyStrings) {
  NSDictionary info;
  info.setObject("com.corvantix.tandrel", "CFBundleIdentifier");
  info.setObject(NSNumber::numberWithInteger(3), "CFBundleVersion");
  info.setObject(NSDictionary(), "NSMainNibFile");
  const NSBundle bundle("/nowhere/Tandrel.app", info);
  EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleIdentifier"), "com.corvantix.tandrel");
  // A number, a dictionary and a missing key all come back as an empty string.
  EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleVersion"), "");
  EXPECT_EQ(bundle.stringForInfoDictionaryKey("NSMainNibFile"), "");
  EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleExecutable"), "");
}

}  // namespace
