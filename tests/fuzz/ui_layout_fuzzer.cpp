// The .ui layout reader on any bytes: it reads or refuses, and what it reads nests no deeper
// than it allows.
#include <tandrel/appkit/ui_reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int Depth(const qt_desktop::ui::Node& node) {
  int deepest = 0;
  for (const auto& child : node.children) {
    int depth = Depth(*child);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::string error;
  std::optional<qt_desktop::ui::Layout> layout = qt_desktop::ui::ReadLayout(text, &error);
  if (!layout) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!layout->root || Depth(*layout->root) > qt_desktop::ui::kDeepestNesting) std::abort();
  for (const auto& connection : layout->connections) (void)connection.slot.size();
  return 0;
}
