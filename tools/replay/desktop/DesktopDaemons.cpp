/*
 * Finds the daemon processes of the current DISPLAY by scanning /proc: a numeric entry counts when
 * its executable path ends with the bundle suffix, it is not a zombie, and its environment holds
 * exactly this DISPLAY entry. EndDesktopDaemons sends SIGTERM to each and then polls up to 100
 * times, 50 ms apart, for them to be gone.
 */
#include "DesktopDaemons.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace replay::desktop {
namespace {

constexpr const char* kDaemonSuffix = "/Tandrel.app/Contents/Linux/Tandrel";

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool IsDaemonOfThisDisplay(const std::string& pid, const std::string& display_entry) {
  char exe[4096];
  // readlink writes no terminator, so only `length` bytes are used; an unreadable or vanished
  // process gives false.
  const ssize_t length = readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
  if (length <= 0) return false;
  if (!std::string(exe, std::size_t(length)).ends_with(kDaemonSuffix)) return false;
  // The state follows the command's closing parenthesis: "Z" is a process that has ended.
  const std::string stat = Slurp("/proc/" + pid + "/stat");
  const auto close = stat.rfind(')');
  // rfind finds the last parenthesis, so a command name that itself contains ')' cannot misplace
  // the state field.
  if (close == std::string::npos || stat.compare(close, 3, ") Z") == 0) return false;
  const std::string environment = Slurp("/proc/" + pid + "/environ");
  std::size_t start = 0;
  for (std::size_t end; (end = environment.find('\0', start)) != std::string::npos;
       start = end + 1) {
    // Entries are compared whole: "DISPLAY=:1" does not match a process with "DISPLAY=:10".
    if (environment.compare(start, end - start, display_entry) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<pid_t> DesktopDaemons() {
  std::vector<pid_t> found;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return found;
  const std::string display_entry = std::string("DISPLAY=") + display;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    // Non-numeric entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (IsDaemonOfThisDisplay(name, display_entry)) found.push_back(pid_t(std::stol(name)));
  }
  closedir(proc);
  return found;
}

void EndDesktopDaemons() {
  for (pid_t pid : DesktopDaemons()) kill(pid, SIGTERM);
  // About 5 seconds at most; daemons still running afterwards are left as they are.
  for (int tries = 0; tries < 100 && !DesktopDaemons().empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace replay::desktop
