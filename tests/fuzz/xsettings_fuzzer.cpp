// The XSettings property's bytes, as any settings manager (or a hostile client) may set them.
#include <tandrel/desktop/x_settings_reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<tandrel::desktop::XSettings> settings =
      tandrel::desktop::parseXSettings(std::span<const std::uint8_t>(data, size));
  // Every entry takes at least twelve bytes after the sixteen of the header.
  if (settings && settings->values.size() > size / 12) std::abort();
  return 0;
}
