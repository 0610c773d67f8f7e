// What the daemon posted, as the X server saw it: XInput 2 raw button events of the XTEST
// device (where posted events come from; the emulated user's own come from the Xvfb mouse).
// Raw events reach every client that asks, whatever grab a menu holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

namespace replay::desktop {

struct PostedButton {
  int button = 0;  // the scenario's numbering: 1 primary, 2 secondary, 3 tertiary
  bool down = false;
  int x = 0, y = 0;
  std::uint32_t server_time = 0;
};

class PostedEventWatcher {
 public:
  // nullptr with *error set when the display or XInput 2.2 is missing.
  static std::unique_ptr<PostedEventWatcher> open(const std::string& display, std::string* error);
  ~PostedEventWatcher();
  PostedEventWatcher(const PostedEventWatcher&) = delete;
  PostedEventWatcher& operator=(const PostedEventWatcher&) = delete;

  // The posted button changes that arrived since the last call.
  std::vector<PostedButton> take();

 private:
  struct Impl;
  explicit PostedEventWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace replay::desktop
