// Recorded core events as the X server sends them, decoded and translated one after another:
// the translator's button state stays within the buttons it can know about.
#include <tandrel/desktop/pointer_translator.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tandrel::desktop;
  PointerTranslator translator;
  // One byte of flags, then 32-byte events (the last one may be short).
  if (size == 0) return 0;
  const bool swapped = data[0] & 1;
  for (std::size_t at = 1; at < size; at += 32) {
    std::size_t length = size - at < 32 ? size - at : 32;
    std::optional<CorePointerEvent> event = decodeCorePointerEvent(data + at, length, swapped);
    if (!event) continue;
    if (length < 32) std::abort();  // a short buffer never decodes
    if (event->type < 4 || event->type > 6) std::abort();
    std::optional<MouseEvent> mouse = translator.translate(*event);
    (void)mouse;
    // The event's own button is down after its press and up after its release.
    unsigned button = event->detail;
    if (button < 1 || button > 32 || (button >= 4 && button <= 7)) continue;
    bool down = translator.buttonsDown() & (1u << (button - 1));
    if (event->type == 4 && !down) std::abort();
    if (event->type == 5 && down) std::abort();
  }
  return 0;
}
