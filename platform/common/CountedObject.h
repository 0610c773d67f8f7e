// What every desktop's counted references have in common: the type CFGetTypeID answers, and a
// count that CFRetain and CFRelease keep.
#pragma once

#include <CoreFoundation/CFBase.h>

namespace platform_common {

enum TypeID : CFTypeID { kStringType = 7, kNumberType, kTimerType, kRunLoopType, kElementType };

struct Object {
  Object() = default;
  explicit Object(CFTypeID type) : typeID(type) {}
  virtual ~Object() = default;
  CFTypeID typeID = 0;
  long retainCount = 1;
  bool constant = false;  // lives for ever; retain and release do nothing
};

}  // namespace platform_common
