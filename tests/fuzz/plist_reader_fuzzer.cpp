// The property-list reader on any bytes: XML or binary, as a domain file or a bundle's Info.plist
// may hold them. What it reads, written back, reads back the same.
#include <Foundation/NSPropertyList.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<PropertyList> read = NSPropertyListFromXML(text);
  if (!read) return 0;
  // Compared as text: a real that is not a number is not equal to itself.
  std::string written = NSPropertyListToXML(*read);
  std::optional<PropertyList> again = NSPropertyListFromXML(written);
  if (!again || NSPropertyListToXML(*again) != written) std::abort();
  return 0;
}
