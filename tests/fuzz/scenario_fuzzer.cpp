// Scenario files for tandrel-replay: whatever the parser accepts, the runner runs without a
// fault, with the daemon and the pane on the simulated desktop.
#include <Scenario.h>
#include <ScenarioRunner.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

namespace {

// Far-off times are correct but slow to reach: the pane's timers tick all the way there. The
// daemon's and the pane's own timers (the ping's time-out, the delayed reload) are over within
// a few seconds of the last step.
constexpr double kLatestRun = 30.0;
constexpr double kSettle = 5.0;
constexpr std::size_t kMostSteps = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = replay::ParseScenario(text);
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  if (scenario == nullptr || scenario->steps.size() > kMostSteps) return 0;
  for (const replay::Step& step : scenario->steps) {
    if (step.at && *step.at > kLatestRun) return 0;
  }
  std::ostringstream timeline;
  replay::RunScenario(*scenario, timeline, kSettle);
  return 0;
}
