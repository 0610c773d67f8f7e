// tandrel-replay-desktop: runs a scenario file on the real desktop it is started in (inside
// tools/headless-desktop), with the shipped daemon, and checks the same expectations as
// tandrel-replay does on the simulated desktop.
#include <Scenario.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "DesktopRunner.h"

int main(int argc, char* argv[]) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: tools/headless-desktop tandrel-replay-desktop SCENARIO\n\n"
              << replay::ScenarioSyntax();
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::cerr << "tandrel-replay-desktop: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = replay::ParseScenario(text.str());
  if (auto* error = std::get_if<replay::ParseError>(&parsed)) {
    std::cerr << argv[1] << ":" << error->line << ": " << error->message << "\n";
    return 2;
  }
  const auto& scenario = std::get<replay::Scenario>(parsed);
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
