// The .ui layout reader on any bytes: it reads or refuses, and what it reads nests no deeper
// than it allows.
#include <UiLayout.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int Depth(const tandrel::ui::Node& node) {
  int deepest = 0;
  for (const auto& child : node.children) {
    int depth = Depth(*child);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<tandrel::ui::Layout> layout = tandrel::ui::ReadLayout(text, &error);
  if (!layout) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!layout->root || Depth(*layout->root) > tandrel::ui::kDeepestNesting) std::abort();
  for (const auto& connection : layout->connections) (void)tandrel::ui::ActionName(connection.slot);
  return 0;
}
