// The real desktop's objects behind the seam's opaque references.
#pragma once

#include <CoreFoundation/CFRunLoop.h>
#include <CountedObject.h>

#include <set>
#include <string>

typedef struct _GSource GSource;

namespace tandrel::desktop {

using enum platform_common::TypeID;
// Every counted reference the desktop hands out; it goes with its last release.
using Object = platform_common::Object;

// The run loop's mode; timers not scheduled in it wait until it changes.
void SetRunLoopMode(CFRunLoopMode mode);

}  // namespace tandrel::desktop

struct CFStringObject : tandrel::desktop::Object {
  explicit CFStringObject(std::string value)
      : Object(tandrel::desktop::kStringType), text(std::move(value)) {}
  std::string text;
};

struct CFRunLoopTimerObject : tandrel::desktop::Object {
  CFRunLoopTimerObject() : Object(tandrel::desktop::kTimerType) {}
  ~CFRunLoopTimerObject() override;
  CFAbsoluteTime fireDate = 0;
  CFTimeInterval interval = 0;
  CFTimeInterval tolerance = 0;  // how late it may fire, to share another timer's wake-up
  CFRunLoopTimerCallBack callout = nullptr;
  void* info = nullptr;
  void (*releaseInfo)(const void* info) = nullptr;  // called once the timer is gone
  bool valid = true;
  std::set<std::string> modes;  // where it is scheduled; empty when it is not
  GSource* source = nullptr;    // attached to the main context while scheduled
};
