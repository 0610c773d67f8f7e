// The real desktop's runner measures everything in seconds from the scenario's start, on the
// clock the X server stamps its events with (Xvfb: CLOCK_MONOTONIC, in milliseconds).
#pragma once

#include <cstdint>
#include <ctime>

namespace replay::desktop {

inline double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class SceneClock {
 public:
  void start() { start_ = MonotonicSeconds(); }
  // Scenario time stands still for `seconds`: an action the runner could take only late.
  void hold(double seconds) { start_ += seconds; }
  double now() const { return MonotonicSeconds() - start_; }
  // An X server time (milliseconds, wrapping at 32 bits) as scenario seconds.
  double fromServerTime(std::uint32_t server_ms) const {
    const auto start_ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(start_ * 1000.0));
    return double(static_cast<std::int32_t>(server_ms - start_ms)) / 1000.0;
  }

 private:
  double start_ = MonotonicSeconds();
};

}  // namespace replay::desktop
