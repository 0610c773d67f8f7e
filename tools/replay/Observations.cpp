/*
 * Records each stream's events with their times and judges expectations against them in order. add
 * appends to a stream's list, and shift moves every recorded time earlier. judge reads the next
 * unjudged event of the expectation's stream through a cursor kept for each stream. The cursor
 * moves on whether the check passes or fails, so each expectation consumes exactly one event and
 * the calls must come in the scenario's order. Times are compared with a small tolerance, because
 * times summed on the simulated clock drift slightly.
 */
#include "Observations.h"

#include <cstdio>

namespace replay {
namespace {

// Times on the simulated clock are sums of doubles: an event due at a step's time may land a
// hair before it.
constexpr double kRounding = 1e-6;

// Three decimals, for example 1.23456 prints as "1.235".
std::string Seconds(double time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", time);
  return text;
}

}  // namespace

void Observations::add(Stream stream, double time, std::string event) {
  seen_[Index(stream)].push_back({time, std::move(event)});
}

void Observations::shift(double seconds) {
  for (auto& list : seen_) {
    // Only times move; the taken_ cursors stay put, so events already judged stay judged.
    for (Observed& observed : list) observed.time -= seconds;
  }
}

std::optional<Verdict> Observations::judge(const Expectation& expected, double stepTime,
                                           bool final) {
  const std::vector<Observed>& list = seen_[Index(expected.stream)];
  std::size_t& taken = taken_[Index(expected.stream)];
  // When every event of the stream has been taken: before the final pass the verdict waits
  // (nullopt); on the final pass no-more is met and any other expectation fails.
  if (taken == list.size()) {
    if (!final) return std::nullopt;
    if (expected.noMore) return Verdict{true, "nothing more"};
    return Verdict{false, "nothing came"};
  }
  // The cursor advances before any check, so an event that fails is consumed as well.
  const Observed& next = list[taken++];
  const std::string found = "'" + next.event + "' at " + Seconds(next.time);
  // no-more with an event still waiting fails and names that event.
  if (expected.noMore) return Verdict{false, "found " + found};
  if (next.event != expected.event) return Verdict{false, "found " + found};
  if (expected.within) {
    const double end = stepTime + *expected.within;
    // With stepTime 2 and within 0.5, an event counts from 1.999999 to 2.500001; an expectation
    // without within gets no time check at all.
    if (next.time < stepTime - kRounding || next.time > end + kRounding) {
      return Verdict{false, "came at " + Seconds(next.time) + ", outside " + Seconds(stepTime) +
                                " to " + Seconds(end)};
    }
  }
  return Verdict{true, "at " + Seconds(next.time)};
}

}  // namespace replay
