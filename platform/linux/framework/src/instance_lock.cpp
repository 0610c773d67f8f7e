#include "tandrel/desktop/instance_lock.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tandrel::desktop {
namespace {

// Open-file-description locks: owned by the open file, not the process, and testable with
// F_OFD_GETLK without taking them.
struct flock WholeFile(short type) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  return region;
}

}  // namespace

std::string CanonicalDisplayName(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string::npos) return name;
  std::string host = name.substr(0, colon);
  // "unix:1" is the local socket, as ":1" is.
  if (host == "unix") host.clear();
  std::string number = name.substr(colon + 1);
  // The screen does not matter: all screens of a display share one pointer.
  if (const std::size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  return host + ":" + number;
}

std::string InstanceLockPath(const std::string& identifier) {
  std::string display = CanonicalDisplayName(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
  for (char& c : display) {
    if (c == '/') c = '_';
  }
  std::filesystem::path folder = g_get_user_runtime_dir();
  return (folder / "tandrel" / (identifier + "@" + display + ".lock")).string();
}

InstanceLock::InstanceLock(const std::string& identifier) {
  std::filesystem::path path = InstanceLockPath(identifier);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock region = WholeFile(F_WRLCK);
  held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &region) == 0;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLockHeld(const std::string& identifier) {
  int fd = open(InstanceLockPath(identifier).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock region = WholeFile(F_WRLCK);
  bool held = fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace tandrel::desktop
