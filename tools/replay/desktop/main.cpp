// tandrel-replay-desktop: runs a scenario file on the real desktop it is started in (inside
// tools/headless-desktop), with the shipped daemon, and checks the same expectations as
// tandrel-replay does on the simulated desktop.
#include <Scenario.h>

#include <iostream>
#include <optional>

#include "DesktopRunner.h"

int main(int argc, char* argv[]) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: tools/headless-desktop tandrel-replay-desktop SCENARIO\n\n"
              << replay::ScenarioSyntax();
    return 2;
  }
  const std::optional<replay::Scenario> read =
      replay::ReadScenarioFile(argv[1], "tandrel-replay-desktop", std::cerr);
  if (!read) return 2;
  const replay::Scenario& scenario = *read;
  if (std::string why = replay::desktop::UnsupportedStep(scenario); !why.empty()) {
    std::cerr << argv[1] << ":" << why << "\n";
    return 2;
  }
  std::cout << "    time  who                 what happened\n";
  const int failures = replay::desktop::RunOnRealDesktop(scenario, std::cout);
  if (failures < 0) return 2;
  if (failures > 0) {
    std::cout << failures << " expectation(s) failed\n";
    return 1;
  }
  return 0;
}
