// A RECORD reply's data as the X server sends it, split into its elements, decoded and
// translated one after another: the translator's button state stays within the buttons it can
// know about.
#include <tandrel/desktop/pointer_translator.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tandrel::desktop;
  PointerTranslator translator;
  // One byte of flags, then the reply's data.
  if (size == 0) return 0;
  const bool swapped = data[0] & 1;
  std::vector<CorePointerEvent> events;
  decodeRecordedPointerEvents(data + 1, size - 1, swapped, events);
  if (events.size() > (size - 1) / 32) std::abort();  // every event takes 32 bytes of its own
  for (const CorePointerEvent& event : events) {
    if (event.type < 4 || event.type > 6) std::abort();
    std::optional<MouseEvent> mouse = translator.translate(event);
    (void)mouse;
    // The event's own button is down after its press and up after its release.
    unsigned button = event.detail;
    if (button < 1 || button > 32 || (button >= 4 && button <= 7)) continue;
    bool down = translator.buttonsDown() & (1u << (button - 1));
    if (event.type == 4 && !down) std::abort();
    if (event.type == 5 && down) std::abort();
  }
  return 0;
}
