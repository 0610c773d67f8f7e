// tandrel-replay: runs the daemon's own code on the simulated desktop from a scenario file and
// prints what happened, step by step.
#include "Scenario.h"
#include "ScenarioRunner.h"

#include <iostream>
#include <optional>

int main(int argc, char* argv[]) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: tandrel-replay SCENARIO\n\n" << replay::ScenarioSyntax();
    return 2;
  }
  const std::optional<replay::Scenario> scenario =
      replay::ReadScenarioFile(argv[1], "tandrel-replay", std::cerr);
  if (!scenario) return 2;
  std::cout << "    time  process             what happened\n";
  int failures = replay::RunScenario(*scenario, std::cout);
  if (failures > 0) {
    std::cout << failures << " expectation(s) failed\n";
    return 1;
  }
  return 0;
}
