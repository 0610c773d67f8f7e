// A running instance of a bundle holds a lock on a file in the user's runtime folder for as long
// as it runs, and a launcher can ask whether it is held without starting anything.
#pragma once

#include <string>

namespace tandrel::desktop {

// The display as one name however it is spelled: ":1", ":1.0" and "unix:1" are all ":1".
std::string CanonicalDisplayName(const std::string& name);

// $XDG_RUNTIME_DIR/tandrel/<identifier>@<display>.lock, the display in its canonical spelling.
// Only a launcher's quick test: the instance's selection on the X server is what keeps a
// second instance from running.
std::string InstanceLockPath(const std::string& identifier);

class InstanceLock {
 public:
  // Tries once, without waiting.
  explicit InstanceLock(const std::string& identifier);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Whether a running instance holds the lock. Asking takes no lock, so it cannot make a starting
// instance believe that another one runs.
bool InstanceLockHeld(const std::string& identifier);

}  // namespace tandrel::desktop
