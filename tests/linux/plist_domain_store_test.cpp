/*
 * Tests PlistDomainStore, which keeps each domain as a property-list file in one folder. The tests
 * cover round trips of every value type and of key order, the XML and binary forms, rejected names
 * and unparsable files, atomic replacement under concurrent readers and killed writers, the
 * cross-process lock, file modes, and files planted by something else. Each fixture test gets a
 * fresh mkdtemp root and works in its `preferences` subfolder, which only a write creates. Tests
 * that need two processes fork: the children write, lock or report through exit codes or a pipe,
 * while the parent reads and checks what is left in the folder.
 */
#include "tandrel/desktop/plist_domain_store.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sstream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace tandrel::desktop {
namespace {

// The failure's message, or "" for success: compared with "" it shows the reason.
template <class T>
std::string failureText(const Result<T>& result) {
  return result ? std::string() : result.error().message;
}

namespace fs = std::filesystem;

class PlistDomainStoreTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so `templ` then holds the created directory; each test
  // gets its own root and shares no files with another.
  void SetUp() override {
    char templ[] = "/tmp/tandrel-plist-test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
  }
  // remove_all also takes the scratch folder, set-aside copies and anything a killed child left
  // behind.
  void TearDown() override { fs::remove_all(root_); }

  // Not created by SetUp: MissingDomainIsNoDomainWithReason relies on it being absent until a
  // write makes it.
  fs::path folder() const { return root_ / "preferences"; }

  // Plants bytes verbatim, bypassing the store, to stand for a file the store did not write;
  // binary mode keeps bytes such as zero unchanged.
  void writeRaw(std::string_view domain, const std::string& bytes) {
    fs::create_directories(folder());
    std::ofstream(folder() / (std::string(domain) + ".plist"), std::ios::binary) << bytes;
  }

  // Gives "" when the file does not exist, because the failed stream yields no characters.
  std::string readRaw(std::string_view domain) {
    std::ifstream in(folder() / (std::string(domain) + ".plist"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Lists only the names directly in the folder, dot files included, which is where the lock and
  // any temporary files show up.
  std::set<std::string> filesInFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_;
};

NSDictionary dictionaryWith(const std::string& key, PropertyList value) {
  NSDictionary dict;
  dict.setObject(std::move(value), key);
  return dict;
}

// One value of each kind, in a fixed insertion order: a real, a string, a negative integer, an
// integer above 32 bits (2^40), a boolean, text with XML-special characters and non-ASCII bytes,
// an array mixing a dictionary, a number and a string, an empty array, and a nested dictionary.
NSDictionary samplePreferences() {
  NSDictionary nested;
  nested.setObject("/opt/Tandrel.app", "Path");
  nested.setObject(NSNumber::numberWithBool(false), "Hide");
  NSDictionary dict;
  dict.setObject(NSNumber::numberWithDouble(0.6), "Tandrel_PopupDelay");
  dict.setObject("1.0", "Tandrel_FirstRun");
  dict.setObject(NSNumber::numberWithInteger(-42), "Count");
  dict.setObject(NSNumber::numberWithInteger(std::int64_t{1} << 40), "Large");
  dict.setObject(NSNumber::numberWithBool(true), "Enabled");
  dict.setObject("a <tag> & \"quotes\" \xC3\xA9", "Text");
  dict.setObject(NSArray{nested, NSNumber::numberWithInteger(7), "x"}, "Items");
  dict.setObject(NSArray{}, "Empty");
  dict.setObject(nested, "Nested");
  return dict;
}

// Gives -1.0 when the key is missing or is not a number, so the equality checks against the
// expected positive values fail.
double realFor(const NSDictionary& dict, const std::string& key) {
  const PropertyList* value = dict.objectForKey(key);
  return value && value->number() ? value->number()->doubleValue() : -1.0;
}

TEST_F(PlistDomainStoreTest, RoundTripKeepsEveryTypeAndKeyOrder) {
  PlistDomainStore store(folder());
  const NSDictionary written = samplePreferences();
  ASSERT_EQ(failureText(store.write("com.corvantix.tandrel", written)), "");

  const auto read = store.read("com.corvantix.tandrel");
  ASSERT_TRUE(read) << failureText(read);
  EXPECT_EQ(*read, written);
  // Dictionary equality ignores order; the order is what a person editing the file sees.
  EXPECT_EQ(read->allKeys(), written.allKeys());
  ASSERT_NE(read->objectForKey("Nested"), nullptr);
  EXPECT_EQ(read->objectForKey("Nested")->dictionary()->allKeys(),
            (std::vector<NSString>{"Path", "Hide"}));
  EXPECT_EQ(realFor(*read, "Tandrel_PopupDelay"), 0.6);
  // The number kind must come back too: an integer stays an integer and a boolean stays a boolean,
  // rather than all reading as reals.
  EXPECT_EQ(read->objectForKey("Count")->number()->kind(), NSNumber::Kind::Integer);
  EXPECT_EQ(read->objectForKey("Enabled")->number()->kind(), NSNumber::Kind::Boolean);
}

// Each value is written and read back alone; 1/3 and 123456.789 need every significant digit of a
// double, and 1e-300 and 1e300 lie near the ends of its range.
TEST_F(PlistDomainStoreTest, RealsSurviveExactly) {
  PlistDomainStore store(folder());
  for (double value : {0.1, 1.0 / 3.0, 1e-300, 1e300, -0.0, 123456.789}) {
    ASSERT_EQ(
        failureText(store.write("reals", dictionaryWith("v", NSNumber::numberWithDouble(value)))),
        "");
    const auto read = store.read("reals");
    ASSERT_TRUE(read) << failureText(read);
    EXPECT_EQ(realFor(*read, "v"), value);
  }
}

TEST_F(PlistDomainStoreTest, OutputIsAnXmlPropertyList) {
  PlistDomainStore store(folder());
  ASSERT_EQ(failureText(store.write("loginwindow", samplePreferences())), "");
  const std::string text = readRaw("loginwindow");
  // rfind with position 0 can only match at the start, so this is a starts-with check.
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
  EXPECT_NE(text.find("<key>Tandrel_PopupDelay</key>"), std::string::npos);
}

// Changing an existing key keeps its position (index 1 in samplePreferences), a new key goes to
// the end, and a removed key is gone from the file.
TEST_F(PlistDomainStoreTest, RewriteReplacesValueInPlace) {
  PlistDomainStore store(folder());
  NSDictionary dict = samplePreferences();
  ASSERT_EQ(failureText(store.write("rewrite", dict)), "");
  dict.setObject("2.0", "Tandrel_FirstRun");  // existing key: order unchanged
  dict.setObject(NSNumber::numberWithInteger(1), "Added");
  dict.removeObjectForKey("Count");
  ASSERT_EQ(failureText(store.write("rewrite", dict)), "");

  const auto read = store.read("rewrite");
  ASSERT_TRUE(read) << failureText(read);
  EXPECT_EQ(*read, dict);
  const std::vector<NSString> keys = read->allKeys();
  EXPECT_EQ(keys, dict.allKeys());
  EXPECT_EQ(keys[1], "Tandrel_FirstRun");
  EXPECT_EQ(*read->objectForKey("Tandrel_FirstRun")->string(), "2.0");
  EXPECT_EQ(keys.back(), "Added");
  EXPECT_EQ(read->objectForKey("Count"), nullptr);
}

// `errorMentions` is a piece of text that the read error's message must contain.
struct BadFile {
  const char* name;
  std::string bytes;
  const char* errorMentions;
};

class PlistDomainStoreBadFileTest : public PlistDomainStoreTest,
                                    public ::testing::WithParamInterface<BadFile> {};

// Reading alone must not rename, create or lock anything: the folder still holds just the planted
// file, with its bytes unchanged.
TEST_P(PlistDomainStoreBadFileTest, GivesNoDomainAndLeavesTheFileAlone) {
  const BadFile& bad = GetParam();
  writeRaw("broken", bad.bytes);
  PlistDomainStore store(folder());
  const auto read = store.read("broken");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ErrorCode::unparsable);
  EXPECT_NE(failureText(read).find(bad.errorMentions), std::string::npos) << failureText(read);
  EXPECT_EQ(readRaw("broken"), bad.bytes);
  EXPECT_EQ(filesInFolder(), std::set<std::string>{"broken.plist"});
}

std::string repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Holds only the XML declaration and the opening plist tag; each case adds its own body and the
// closing tag.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// The cases run from an empty file and plain text to raw bytes, a binary header with a truncated
// body, a root of each type that is not a dictionary, and very deep nesting; the last lambda makes
// each case's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PlistDomainStoreBadFileTest,
    ::testing::Values(
        BadFile{"Empty", "", "empty"},
        BadFile{"Garbage", "this is not a property list", "not a property list"},
        BadFile{"BinaryNoise", std::string("\x00\x01\x02\xff\xfe", 5), "not a property list"},
        BadFile{"TruncatedBinary", "bplist00\xd1\x01\x02", "not a property list"},
        BadFile{"RootArray", kHeader + "<array><string>a</string></array></plist>",
                "an array, not a dictionary"},
        BadFile{"RootString", kHeader + "<string>hello</string></plist>",
                "a string, not a dictionary"},
        BadFile{"RootReal", kHeader + "<real>0.5</real></plist>", "a real, not a dictionary"},
        BadFile{"RootTrue", kHeader + "<true/></plist>", "a boolean, not a dictionary"},
        // Nested far enough to exhaust the stack of a reader that recurses per level.
        BadFile{"AbsurdlyDeep",
                kHeader + "<dict><key>k</key>" + repeated("<array>", 200000) +
                    repeated("</array>", 200000) + "</dict></plist>",
                "not a property list"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that does not exist is reported as `missing`, which is a different code from
// `unparsable`.
TEST_F(PlistDomainStoreTest, MissingDomainIsNoDomainWithReason) {
  PlistDomainStore store(folder());
  const auto read = store.read("com.corvantix.tandrel");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ErrorCode::missing);
  EXPECT_NE(failureText(read).find("no file"), std::string::npos) << failureText(read);
  EXPECT_FALSE(fs::exists(folder()));  // A reader creates nothing.
}

// Cuts at 0, 7, 14 and so on up to the file's length, so the empty file is the first case. Any
// result passes; only a crash, which ends the whole test binary, fails.
TEST_F(PlistDomainStoreTest, TruncatedXmlNeverCrashes) {
  PlistDomainStore store(folder());
  ASSERT_EQ(failureText(store.write("whole", samplePreferences())), "");
  const std::string whole = readRaw("whole");
  // Every cut of a valid file reads as some dictionary or as no domain, never a crash.
  for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
    writeRaw("cut", whole.substr(0, cut));
    const auto read = store.read("cut");
    EXPECT_TRUE(read || !failureText(read).empty()) << cut;
  }
}

// The names are empty, contain a slash, start with a dot, or are "."; pathFor, read and write all
// refuse them. The last check makes sure "../escape" created nothing one level above the folder.
TEST_F(PlistDomainStoreTest, RejectsDomainNamesThatAreNotFileNames) {
  PlistDomainStore store(folder());
  for (const char* name : {"", "../escape", "a/b", ".hidden", "."}) {
    EXPECT_FALSE(store.pathFor(name)) << name;
    const auto read = store.read(name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().code, ErrorCode::invalid_argument) << name;
    EXPECT_NE(failureText(store.write(name, {})), "") << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "escape.plist"));
}

// Five replacements leave exactly two names: each save's temporary file is renamed into place, and
// the dot-prefixed lock file stays between saves.
TEST_F(PlistDomainStoreTest, WritesLeaveOnlyTheDomainAndItsLock) {
  PlistDomainStore store(folder());
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(failureText(store.write("com.corvantix.tandrel",
                                      dictionaryWith("i", NSNumber::numberWithInteger(i)))),
              "");
  }
  EXPECT_EQ(filesInFolder(),
            (std::set<std::string>{"com.corvantix.tandrel.plist", ".com.corvantix.tandrel.lock"}));
}

// The lock file is still made before the rename fails; the temporary file must be gone afterwards.
TEST_F(PlistDomainStoreTest, FailedReplaceKeepsOldStateAndCleansTemporaryFile) {
  PlistDomainStore store(folder());
  // A non-empty folder where the file should be makes the rename fail.
  fs::create_directories(folder() / "blocked.plist" / "inside");
  EXPECT_NE(failureText(store.write("blocked", samplePreferences())), "");
  EXPECT_EQ(filesInFolder(), (std::set<std::string>{"blocked.plist", ".blocked.lock"}));
}

// The child alternates big and small saves 200 times while the parent reads in a loop. A save that
// wrote the file in place would let some read see a part of `big`, about 2000 entries long, which
// then either fails to parse or equals neither dictionary.
TEST_F(PlistDomainStoreTest, ReaderNeverSeesAPartialFile) {
  PlistDomainStore store(folder());
  const NSDictionary small = dictionaryWith("version", "small");
  NSDictionary big = samplePreferences();
  big.setObject("big", "version");
  NSArray many;
  for (int i = 0; i < 2000; ++i) many.emplace_back("padding to make the write take several blocks");
  big.setObject(many, "many");
  ASSERT_EQ(failureText(store.write("race", small)), "");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 200; ++i) {
      if (!failureText(store.write("race", i % 2 ? small : big)).empty()) _exit(1);
    }
    _exit(0);
  }
  int reads = 0;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running, so the parent reads only
  // during the child's saves.
  while (waitpid(child, &status, WNOHANG) == 0) {
    const auto read = store.read("race");
    ASSERT_TRUE(read) << failureText(read);
    const PropertyList* version = read->objectForKey("version");
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(*read == small || *read == big);
    ++reads;
  }
  // A zero exit status means every one of the child's 200 saves succeeded.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // At least one read must have overlapped the child's saves, or the test proved nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(filesInFolder(), (std::set<std::string>{"race.plist", ".race.lock"}));
}

// The store in the parent has already read the domain once; after the child's save the same object
// must read 1.25, not a value it read earlier.
TEST_F(PlistDomainStoreTest, SecondProcessWriteIsSeenByReRead) {
  PlistDomainStore store(folder());
  ASSERT_EQ(failureText(
                store.write("com.corvantix.tandrel",
                            dictionaryWith("Tandrel_PopupDelay", NSNumber::numberWithDouble(0.5)))),
            "");
  ASSERT_TRUE(store.read("com.corvantix.tandrel"));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const NSDictionary second =
        dictionaryWith("Tandrel_PopupDelay", NSNumber::numberWithDouble(1.25));
    // The child reports through its exit code: 0 when its own store's save succeeded.
    _exit(failureText(PlistDomainStore(folder()).write("com.corvantix.tandrel", second)).empty()
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto read = store.read("com.corvantix.tandrel");
  ASSERT_TRUE(read) << failureText(read);
  EXPECT_EQ(realFor(*read, "Tandrel_PopupDelay"), 1.25);
}

// The parent takes the lock and saves through it, then forks. The child signals on the pipe and
// blocks in lock(). The parent writes "released" and only then releases, so whenever the child
// gets the lock it must read "released" and a held lock.
TEST_F(PlistDomainStoreTest, LockExcludesAnotherProcessUntilReleased) {
  PlistDomainStore store(folder());
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);

  auto locked = store.lock("loginwindow");
  ASSERT_TRUE(locked) << failureText(locked);
  // Taken out of the Result so that assigning a default Lock later releases it.
  PlistDomainStore::Lock lock = std::move(*locked);
  NSDictionary ours = dictionaryWith("owner", "parent");
  // A write given a held lock saves under that lock instead of taking it again.
  ASSERT_EQ(failureText(store.write(lock, ours)), "");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The inherited descriptor shares the parent's lock; only the parent may release it.
    lock = PlistDomainStore::Lock();
    // Exit code 2 means the signal to the parent failed; code 1 means the lock or the value it
    // read was wrong.
    if (write(toParent[1], "s", 1) != 1) _exit(2);  // about to block on the lock
    PlistDomainStore other(folder());
    auto theirs = other.lock("loginwindow");
    // The parent wrote "released" before releasing; seeing it proves we waited.
    const auto read = other.read("loginwindow");
    const PropertyList* owner = read ? read->objectForKey("owner") : nullptr;
    const bool waited = owner && owner->string() && *owner->string() == "released";
    _exit(theirs && theirs->held() && waited ? 0 : 1);
  }
  char started = 0;
  // Blocks until the child has reached the point just before it asks for the lock.
  ASSERT_EQ(read(toParent[0], &started, 1), 1);
  ours.setObject("released", "owner");
  ASSERT_EQ(failureText(store.write(lock, ours)), "");
  lock = PlistDomainStore::Lock();  // release
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : toParent) close(fd);
}

// Two kinds of lock are refused: one held by a store on another folder, even for a domain it
// holds, and a default Lock that holds nothing.
TEST_F(PlistDomainStoreTest, WriteWithAForeignLockIsRefused) {
  PlistDomainStore store(folder());
  PlistDomainStore other(root_ / "elsewhere");
  auto foreign = other.lock("d");
  ASSERT_TRUE(foreign) << failureText(foreign);
  EXPECT_NE(failureText(store.write(*foreign, {})), "");
  EXPECT_NE(failureText(store.write(PlistDomainStore::Lock(), {})), "");
}

// An absolute XDG_CONFIG_HOME gets tandrel/preferences added. A relative one is ignored, just like
// an unset one, and the folder falls back to $HOME/.config.
TEST_F(PlistDomainStoreTest, DefaultFolderFollowsXdgConfigHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied at once, because setenv may invalidate the pointers that getenv returned.
  const std::string xdg = savedXdg ? savedXdg : "";
  const std::string home = savedHome ? savedHome : "";

  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(PlistDomainStore::defaultFolder(), fs::path("/x/config/tandrel/preferences"));
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(PlistDomainStore::defaultFolder(), fs::path("/home/u/.config/tandrel/preferences"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PlistDomainStore::defaultFolder(), fs::path("/home/u/.config/tandrel/preferences"));

  if (savedXdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (savedHome) setenv("HOME", home.c_str(), 1);
}

// Fails at once with the reason when the plistutil tool is absent, rather than failing on the
// conversion.
TEST_F(PlistDomainStoreTest, PlistutilReadsWhatWeWrite) {
  ASSERT_EQ(std::system("command -v plistutil >/dev/null 2>&1"), 0)
      << "plistutil is not installed (Debian package libplist-utils)";
  PlistDomainStore store(folder());
  ASSERT_EQ(failureText(store.write("com.corvantix.tandrel", samplePreferences())), "");
  // plistutil converts our XML to binary; reading the binary back must give the same domain.
  const fs::path out = folder() / "converted.plist";
  // The paths are quoted for the shell, so the mkdtemp folder name is passed as one argument.
  const std::string command = "plistutil -i '" +
                              (folder() / "com.corvantix.tandrel.plist").string() + "' -o '" +
                              out.string() + "' -f bin";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string converted = readRaw("converted");
  // The converted file must really be binary, so the read below proves the store reads the binary
  // form as well as its own XML.
  EXPECT_EQ(converted.rfind("bplist00", 0), 0u);
  const auto read = store.read("converted");
  ASSERT_TRUE(read) << failureText(read);
  EXPECT_EQ(*read, samplePreferences());
}

// When a domain needs the binary form, what we write is what libplist's own tool reads.
TEST_F(PlistDomainStoreTest, PlistutilReadsOurBinaryForm) {
  ASSERT_EQ(std::system("command -v plistutil >/dev/null 2>&1"), 0)
      << "plistutil is not installed (Debian package libplist-utils)";
  PlistDomainStore store(folder());
  NSDictionary domain = samplePreferences();
  for (int i = 0; i < 40; ++i)
    domain.setObject(NSNumber::numberWithInteger(i * 1000), "k" + std::to_string(i));
  domain.setObject(NSData(std::string("\0\1\2", 3)), "Blob");
  // A copy, so that `domain` stays without the date for the final comparison.
  NSDictionary binary = domain;
  // A date XML cannot carry to the microsecond makes the file binary.
  binary.setObject(NSDate::dateWithTimeIntervalSinceReferenceDate(1000.25), "When");
  ASSERT_EQ(failureText(store.write("binary", binary)), "");
  ASSERT_EQ(readRaw("binary").rfind("bplist00", 0), 0u);

  const std::string command = "plistutil -i '" + (folder() / "binary.plist").string() + "' -o '" +
                              (folder() / "converted.plist").string() + "' -f xml";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto read = store.read("converted");
  ASSERT_TRUE(read) << failureText(read);
  NSDictionary converted = *read;
  ASSERT_NE(converted.objectForKey("When"), nullptr);
  ASSERT_NE(converted.objectForKey("When")->date(), nullptr);
  // The date is compared only to within a second after the round trip through XML; the rest of the
  // domain must then match exactly.
  EXPECT_NEAR(converted.objectForKey("When")->date()->timeIntervalSinceReferenceDate(), 1000.25,
              1.0);
  converted.removeObjectForKey("When");
  EXPECT_EQ(converted, domain);
}

// Saves killed at any moment leave their temporary files; the next save removes them, and the
// domain is always one of the saved versions.
TEST_F(PlistDomainStoreTest, NextSaveCleansTemporaryFilesOfKilledSaves) {
  PlistDomainStore store(folder());
  NSDictionary big = samplePreferences();
  // 3000 padding strings make each save long enough that a kill often lands between creating the
  // temporary file and renaming it.
  NSArray padding(3000, PropertyList("padding so that a save takes a while to write"));
  big.setObject(padding, "padding");
  ASSERT_EQ(failureText(store.write("com.corvantix.tandrel", big)), "");

  auto isTemporary = [](const std::string& name) {
    return name.starts_with(".com.corvantix.tandrel.plist.");
  };
  int leftBehind = 0;
  // At most 40 rounds of 10 kills each, stopping as soon as one temporary file is found.
  for (int round = 0; round < 40 && leftBehind == 0; ++round) {
    // Looked for after every kill: the next child's first save would clean it away.
    for (int kill = 0; kill < 10 && leftBehind == 0; ++kill) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child saves in an endless loop until SIGKILL, so it never reaches the test's own
        // teardown.
        for (;;) (void)PlistDomainStore(folder()).write("com.corvantix.tandrel", big);
      }
      // Later rounds wait longer: a slow build (the sanitizers) spends the first milliseconds
      // of each save before its temporary file exists.
      const int spread = 9000 + round * 4000;
      ::usleep(static_cast<useconds_t>(1000 + (round * 10 + kill) * 397 % spread));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      for (const std::string& name : filesInFolder()) leftBehind += isTemporary(name);
    }
  }
  // Without a temporary file left behind the cleaning below would prove nothing.
  ASSERT_GT(leftBehind, 0) << "no save was killed between creating and renaming its file";

  // Every killed save was writing `big`, and the rename is all or nothing, so the domain still
  // reads as exactly `big`.
  const auto killed = store.read("com.corvantix.tandrel");
  ASSERT_TRUE(killed) << failureText(killed);
  EXPECT_EQ(*killed, big);
  // This save must remove the temporary files the killed saves left, leaving only the domain and
  // its lock.
  ASSERT_EQ(failureText(store.write("com.corvantix.tandrel", samplePreferences())), "");
  EXPECT_EQ(filesInFolder(),
            (std::set<std::string>{"com.corvantix.tandrel.plist", ".com.corvantix.tandrel.lock"}));
}

// A save of a domain whose file is another program's keeps its permissions.
TEST_F(PlistDomainStoreTest, RewriteKeepsTheFileMode) {
  PlistDomainStore store(folder());
  ASSERT_EQ(failureText(store.write("loginwindow", samplePreferences())), "");
  // chmod ignores the umask, so the file is exactly 0644 before the second save, which must carry
  // that mode over to the replacement file.
  fs::permissions(folder() / "loginwindow.plist", fs::perms(0644));
  ASSERT_EQ(failureText(store.write("loginwindow", dictionaryWith("a", "b"))), "");
  EXPECT_EQ(fs::status(folder() / "loginwindow.plist").permissions(), fs::perms(0644));
  // A new file is the user's alone.
  ASSERT_EQ(failureText(store.write("fresh", dictionaryWith("a", "b"))), "");
  EXPECT_EQ(fs::status(folder() / "fresh.plist").permissions(), fs::perms(0600));
}

// --- files the store did not write: another program's, a hand edit, or something odd in place.
// Each is read and then written in a child process (as an ordinary user when the tests run as
// root, so that a mode-000 file cannot be read), which a watchdog kills if it ever blocks.

enum class Outcome {
  Readable,  // a property list after all: read, then replaced by the write
  SetAside,  // unparsable: renamed beside itself with its bytes intact, then the write
  Refused,   // cannot be opened or not a regular file: left exactly as it is, nothing written
  Created,   // a link to nothing: the write makes the file it points to
};

// `outcome` is the result the test expects from the child's read and write for this kind of file.
struct HostileFile {
  const char* name;
  // Makes `file` (the domain's path) in `scratch` (a folder beside the domain folder).
  std::function<void(const fs::path& file, const fs::path& scratch)> make;
  Outcome outcome;
};

// The same as writeRaw and readRaw, but they take full paths, for files in the scratch folder and
// set-aside copies.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// { "a<U+0000>b": "x" }, the key in UTF-16: libplist 2.2 aborts the process on that key.
std::string binaryWithUTF16NulKey() {
  const unsigned char bytes[] = {'b', 'p', 'l', 'i', 's',  't', '0', '0', 0xD1, 1, 2, 0x63, 0, 'a',
                                 0,   0,   0,   'b', 0x51, 'x', 8,   11,  18,   0, 0, 0,    0, 0,
                                 0,   1,   1,   0,   0,    0,   0,   0,   0,    0, 3, 0,    0, 0,
                                 0,   0,   0,   0,   0,    0,   0,   0,   0,    0, 0, 0,    20};
  // Sized with sizeof, so the zero bytes inside the array are kept rather than ending the string.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A well-formed one-key dictionary, used where a valid file is made unreadable by its mode or sits
// behind a link.
const std::string kValidDomain =
    kHeader + "<dict><key>Other</key><string>kept</string></dict></plist>";

// What the child saw, one field per line.
struct ChildReport {
  // True only when all three lines of the child's report arrived.
  bool finished = false;
  // "read" when the child's read succeeded, otherwise the name of the error code.
  std::string readState;
  std::string writeError;
  std::string setAside;
};

class PlistDomainStoreHostileFileTest : public PlistDomainStoreTest,
                                        public ::testing::WithParamInterface<HostileFile> {
 protected:
  // The uid and gid the child drops to when the tests run as root.
  static constexpr uid_t kNobody = 65534;

  ChildReport readAndWriteInChild(const NSDictionary& contents) {
    if (::geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        // lchown changes a link itself and never its target, so links such as the one to /dev/zero
        // leave the device alone.
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
      EXPECT_EQ(::chown(root_.c_str(), kNobody, kNobody), 0);
    }
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(report[0]);
      // The group is dropped first: once the uid is no longer root, setgid would be refused. Exit
      // code 3 means the drop failed, and 4 means the report was short.
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) _exit(3);
      PlistDomainStore store(folder());
      const auto read = store.read("hostile");
      std::string setAside;
      const std::string error = failureText(store.write("hostile", contents, &setAside));
      // The state comes from the read made before the write, so it shows what was found on disk
      // before the save.
      const std::string state = read ? "read" : codeName(read.error().code);
      const std::string text = state + "\n" + error + "\n" + setAside + "\n";
      _exit(::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                              : 4);
    }
    ::close(report[1]);
    // The watchdog: a child still silent after a minute is blocked for good.
    std::string text;
    pollfd pfd{report[0], POLLIN, 0};
    char buffer[4096];
    bool silent = false;
    // The parent has closed its write end, so read returns 0 (end of file) once the child exits;
    // this loop collects every chunk until then.
    for (;;) {
      const int ready = ::poll(&pfd, 1, 60000);
      if (ready < 0 && errno == EINTR) continue;
      // A timeout (0) or a poll error other than EINTR is treated as a child that blocked.
      if (ready <= 0) {
        silent = true;
        break;
      }
      const ssize_t n = ::read(report[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(report[0]);
    ChildReport result;
    int status = 0;
    // The blocked child is killed and reaped so it is not left as a zombie. The report is returned
    // unfinished, which fails the caller's ASSERT.
    if (silent) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the child blocked and was killed";
      return result;
    }
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    std::istringstream lines(text);
    result.finished = std::getline(lines, result.readState) &&
                      std::getline(lines, result.writeError) &&
                      std::getline(lines, result.setAside);
    return result;
  }
};

TEST_P(PlistDomainStoreHostileFileTest, NeverBlocksCrashesOrClobbers) {
  const HostileFile& hostile = GetParam();
  // A sibling of the domain folder, so the relative link "../scratch/real.plist" resolves from
  // inside the folder.
  const fs::path scratch = root_ / "scratch";
  fs::create_directories(folder());
  fs::create_directories(scratch);
  const fs::path file = folder() / "hostile.plist";
  hostile.make(file, scratch);

  // Where the bytes live, before and after: the end of the link, if it is one.
  const fs::path target = fs::is_symlink(file)
                              ? (file.parent_path() / fs::read_symlink(file)).lexically_normal()
                              : file;
  struct stat before {};
  // lstat does not follow links: for the loop case the target is itself a link and not a regular
  // file, and for a dangling link it does not exist.
  const bool targetExisted = ::lstat(target.c_str(), &before) == 0;
  const bool regular = targetExisted && S_ISREG(before.st_mode);
  // The bytes are read only from a regular file; opening a fifo to read would block with no
  // writer.
  const std::string bytes = regular ? fileBytes(target) : std::string();
  // Taken before the child runs, to check afterwards that the link was neither replaced nor
  // removed.
  const bool wasLink = fs::is_symlink(file);

  const NSDictionary ours = dictionaryWith("Tandrel_PopupDelay", NSNumber::numberWithDouble(0.75));
  const ChildReport report = readAndWriteInChild(ours);
  ASSERT_TRUE(report.finished);

  // The link, if there was one, is still a link to the same place.
  EXPECT_EQ(fs::is_symlink(file), wasLink);
  struct stat after {};
  PlistDomainStore store(folder());
  switch (hostile.outcome) {
    // A refused file is left as the same object: the same type and mode, the same inode (so no
    // rename replaced it), and the same bytes.
    case Outcome::Refused: {
      EXPECT_NE(report.writeError, "");
      EXPECT_EQ(report.setAside, "");
      ASSERT_EQ(::lstat(target.c_str(), &after) == 0, targetExisted);
      if (targetExisted) {
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
      }
      if (regular) {
        EXPECT_EQ(fileBytes(target), bytes);
      }
      break;
    }
    // The copy lies beside the target, which for a link into scratch is in scratch, and is named
    // after the target plus ".corrupt-". It keeps the old bytes, the new file holds our
    // dictionary, and the permission bits (07777 masks off the file type) are carried over.
    case Outcome::SetAside: {
      EXPECT_EQ(report.writeError, "");
      ASSERT_NE(report.setAside, "");
      EXPECT_EQ(fs::path(report.setAside).lexically_normal().parent_path(), target.parent_path());
      EXPECT_TRUE(fs::path(report.setAside)
                      .filename()
                      .string()
                      .starts_with(target.filename().string() + ".corrupt-"))
          << report.setAside;
      EXPECT_EQ(fileBytes(report.setAside), bytes);
      const auto read = store.read("hostile");
      ASSERT_TRUE(read) << failureText(read);
      EXPECT_EQ(*read, ours);
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      break;
    }
    // A readable file, even behind a link, is replaced by our dictionary and keeps its mode.
    case Outcome::Readable: {
      EXPECT_EQ(report.readState, "read");
      EXPECT_EQ(report.writeError, "");
      EXPECT_EQ(report.setAside, "");
      const auto read = store.read("hostile");
      ASSERT_TRUE(read) << failureText(read);
      EXPECT_EQ(*read, ours);
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      break;
    }
    // The dangling link's end becomes a regular file holding our dictionary, while the check above
    // shows the link is still a link.
    case Outcome::Created: {
      EXPECT_EQ(report.readState, "missing");
      EXPECT_EQ(report.writeError, "");
      const auto read = store.read("hostile");
      ASSERT_TRUE(read) << failureText(read);
      EXPECT_EQ(*read, ours);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      break;
    }
  }
  // Nothing else appeared: no temporary file, no second copy.
  std::set<std::string> expected{"hostile.plist", ".hostile.lock"};
  // A set-aside copy is counted in the folder only when the target was in the folder, not in
  // scratch.
  if (hostile.outcome == Outcome::SetAside && target.parent_path() == folder()) {
    expected.insert(fs::path(report.setAside).filename().string());
  }
  EXPECT_EQ(filesInFolder(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlistDomainStoreHostileFileTest,
    ::testing::Values(
        HostileFile{"Corrupt",
                    [](auto& file, auto&) { writeFile(file, "this is not a property list"); },
                    Outcome::SetAside},
        HostileFile{"Empty", [](auto& file, auto&) { writeFile(file, ""); }, Outcome::SetAside},
        HostileFile{"WrongType",
                    [](auto& file, auto&) { writeFile(file, kHeader + "<array/></plist>"); },
                    Outcome::SetAside},
        HostileFile{"TooLarge",
                    [](auto& file, auto&) {
                      writeFile(file, kHeader + "<dict>");
                      // resize_file pads with zero bytes, so the file starts like XML and then
                      // runs to 17 MiB.
                      fs::resize_file(file, 17 * 1024 * 1024);
                    },
                    Outcome::SetAside},
        HostileFile{"KeptModeWhenSetAside",
                    [](auto& file, auto&) {
                      writeFile(file, "garbage");
                      // 0640 differs from the 0600 of a new file, so it shows that the replacement
                      // kept the old mode.
                      fs::permissions(file, fs::perms(0640));
                    },
                    Outcome::SetAside},
        HostileFile{"ModeZero",
                    [](auto& file, auto&) {
                      writeFile(file, kValidDomain);
                      // Mode 000 lets only root open the file, which is why the child drops to the
                      // unprivileged user.
                      fs::permissions(file, fs::perms::none);
                    },
                    Outcome::Refused},
        HostileFile{"Fifo", [](auto& file, auto&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                    Outcome::Refused},
        HostileFile{"Directory", [](auto& file, auto&) { fs::create_directory(file); },
                    Outcome::Refused},
        HostileFile{"SymlinkToFifo",
                    [](auto& file, auto& scratch) {
                      // The fifo has no writer, so a reader that opened it for reading would
                      // block; the watchdog catches that.
                      ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
                      fs::create_symlink(scratch / "fifo", file);
                    },
                    Outcome::Refused},
        HostileFile{"SymlinkToDevice",
                    [](auto& file, auto&) { fs::create_symlink("/dev/zero", file); },
                    Outcome::Refused},
        HostileFile{"SymlinkLoop",
                    [](auto& file, auto& scratch) {
                      fs::create_symlink(file, scratch / "loop");
                      // Each link points at the other, so resolving either one fails with too many
                      // levels of links.
                      fs::create_symlink(scratch / "loop", file);
                    },
                    Outcome::Refused},
        HostileFile{"SymlinkToCorrupt",
                    [](auto& file, auto& scratch) {
                      writeFile(scratch / "real.plist", "{ not: a plist");
                      fs::permissions(scratch / "real.plist", fs::perms(0644));
                      // Relative to the folder holding the link, so it reaches scratch/real.plist.
                      fs::create_symlink("../scratch/real.plist", file);
                    },
                    Outcome::SetAside},
        HostileFile{"SymlinkToValid",
                    [](auto& file, auto& scratch) {
                      writeFile(scratch / "real.plist", kValidDomain);
                      // 0644, so the Readable check on the permission bits has a mode that differs
                      // from a new file's.
                      fs::permissions(scratch / "real.plist", fs::perms(0644));
                      fs::create_symlink(scratch / "real.plist", file);
                    },
                    Outcome::Readable},
        HostileFile{
            "DanglingSymlink",
            [](auto& file, auto& scratch) { fs::create_symlink(scratch / "later.plist", file); },
            Outcome::Created},
        HostileFile{"BinaryWithUTF16NulKey",
                    [](auto& file, auto&) { writeFile(file, binaryWithUTF16NulKey()); },
                    Outcome::Readable}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::desktop
