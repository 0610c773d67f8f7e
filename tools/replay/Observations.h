// What a desktop saw during a scenario, one list per stream, and the ordered expectations
// judged against it. Both runners fill it; neither judges on its own.
#pragma once

#include "Scenario.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace replay {

struct Observed {
  double time = 0;  // seconds from the scenario's start
  std::string event;
};

struct Verdict {
  bool met = false;
  std::string text;  // what was found, for the timeline
};

class Observations {
 public:
  void add(Stream stream, double time, std::string event);
  const std::vector<Observed>& seen(Stream stream) const { return seen_[Index(stream)]; }
  // Moves every time seen so far `seconds` earlier: the scenario's clock started later.
  void shift(double seconds);

  // Judges the expectation of a step taken at `stepTime`. Until `final` a missing event may
  // still come, and nullopt says so; a wrong one fails at once. An event that is judged is
  // taken: the next expectation of its stream looks at the one after it.
  std::optional<Verdict> judge(const Expectation& expected, double stepTime, bool final);

 private:
  static std::size_t Index(Stream stream) { return static_cast<std::size_t>(stream); }
  std::array<std::vector<Observed>, 4> seen_;
  std::array<std::size_t, 4> taken_{};
};

}  // namespace replay
