// The user's defaults over domain files, as the daemon and the pane use them: a file that cannot
// be read costs one log line, a reader never changes it, and a save sets it aside or refuses.
#include <Foundation/NSUserDefaults.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The store reads $XDG_CONFIG_HOME once, at its first use: one folder for the whole process.
const fs::path& ConfigHome() {
  static const fs::path home = [] {
    char templ[] = "/tmp/tandrel-defaults-test.XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (made == nullptr) std::abort();
    ::setenv("XDG_CONFIG_HOME", made, 1);
    return fs::path(made);
  }();
  return home;
}

fs::path DomainFile(const std::string& domain) {
  return ConfigHome() / "tandrel" / "preferences" / (domain + ".plist");
}

// Kills the test, rather than letting it hang, should a read block.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
};

// The log lines (standard error) written while `run` runs.
std::vector<std::string> LogLinesOf(const std::function<void()>& run) {
  std::fflush(stderr);
  const fs::path capture = ConfigHome() / "stderr.txt";
  const int saved = ::dup(2);
  std::FILE* file = std::fopen(capture.c_str(), "w");
  ::dup2(::fileno(file), 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(file);
  std::ifstream in(capture);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Unreadable {
  const char* name;
  std::function<void(const fs::path&)> make;
  bool setAside;  // the save sets it aside (true) or refuses (false)
};

class FileDefaultsUnreadableTest : public ::testing::TestWithParam<Unreadable> {};

TEST_P(FileDefaultsUnreadableTest, OneLogLineNoChangeByReadersAndNoClobberBySaves) {
  Watchdog watchdog(60);
  const Unreadable& c = GetParam();
  const std::string domain = std::string("test.") + c.name;
  const fs::path file = DomainFile(domain);
  fs::create_directories(file.parent_path());
  c.make(file);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::string bytes = S_ISREG(before.st_mode) ? Bytes(file) : std::string();

  // As the daemon: read at launch, then again at each of two notifications.
  const std::vector<std::string> readLines = LogLinesOf([&] {
    NSUserDefaults reader;
    EXPECT_FALSE(reader.persistentDomainForName(domain));
    EXPECT_TRUE(reader.synchronize());
    EXPECT_TRUE(reader.synchronize());
  });
  ASSERT_EQ(readLines.size(), 1u) << "one line for the file, not one per read";
  EXPECT_NE(readLines[0].find(domain), std::string::npos) << readLines[0];
  struct stat afterRead {};
  ASSERT_EQ(::stat(file.c_str(), &afterRead), 0);
  EXPECT_EQ(afterRead.st_ino, before.st_ino);
  if (S_ISREG(before.st_mode)) {
    EXPECT_EQ(Bytes(file), bytes);
  }

  // As the pane: a save.
  NSUserDefaults writer;
  NSDictionary ours;
  ours.setObject("1.0", "Tandrel_FirstRun");
  const std::vector<std::string> saveLines = LogLinesOf([&] {
    writer.setPersistentDomain(ours, domain);
    writer.synchronize();
  });
  ASSERT_EQ(writer.problemsOfLastSynchronize().size(), 1u);
  const NSUserDefaults::SaveProblem& problem = writer.problemsOfLastSynchronize()[0];
  EXPECT_EQ(problem.domain, domain);
  const char* said = c.setAside ? "set aside" : "not saved";
  EXPECT_EQ(
      std::count_if(saveLines.begin(), saveLines.end(),
                    [&](const std::string& line) { return line.find(said) != std::string::npos; }),
      1)
      << ::testing::PrintToString(saveLines);
  if (c.setAside) {
    EXPECT_TRUE(problem.saved);
    ASSERT_FALSE(problem.setAsidePath.empty());
    EXPECT_EQ(Bytes(problem.setAsidePath), bytes);
    EXPECT_EQ(NSUserDefaults().persistentDomainForName(domain), ours);
  } else {
    EXPECT_FALSE(problem.saved);
    EXPECT_FALSE(problem.error.empty());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileDefaultsUnreadableTest,
    ::testing::Values(
        Unreadable{"Corrupt", [](const fs::path& f) { WriteFile(f, "<plist><dict><key>"); }, true},
        Unreadable{"Empty", [](const fs::path& f) { WriteFile(f, ""); }, true},
        Unreadable{"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                   false},
        Unreadable{"Directory", [](const fs::path& f) { fs::create_directory(f); }, false},
        Unreadable{"SymlinkToZeroDevice",
                   [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A binary domain whose key holds U+0000 used to abort every program that read it.
TEST(FileDefaultsTest, ABinaryDomainWithANulKeyReadsWithoutALogLine) {
  Watchdog watchdog(60);
  const std::string domain = "test.NulKey";
  fs::create_directories(DomainFile(domain).parent_path());
  const unsigned char bytes[] = {'b', 'p', 'l', 'i', 's',  't', '0', '0', 0xD1, 1, 2, 0x63, 0, 'a',
                                 0,   0,   0,   'b', 0x51, 'x', 8,   11,  18,   0, 0, 0,    0, 0,
                                 0,   1,   1,   0,   0,    0,   0,   0,   0,    0, 3, 0,    0, 0,
                                 0,   0,   0,   0,   0,    0,   0,   0,   0,    0, 0, 0,    20};
  WriteFile(DomainFile(domain), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  std::optional<NSDictionary> read;
  EXPECT_TRUE(LogLinesOf([&] { read = NSUserDefaults().persistentDomainForName(domain); }).empty());
  ASSERT_TRUE(read);
  ASSERT_NE(read->objectForKey(std::string("a\0b", 3)), nullptr);
  EXPECT_EQ(*read->objectForKey(std::string("a\0b", 3)), PropertyList("x"));
}

}  // namespace
