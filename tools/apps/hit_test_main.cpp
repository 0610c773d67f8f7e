// tandrel-hit-test: asks, as the daemon does, what lies under a screen point, and how long
// the answer takes.
//   tandrel-hit-test X Y [REPEAT]
// Prints one line per lookup: milliseconds, the role the daemon sees, AT-SPI's role, the
// process id, how the menu would be opened there and the milliseconds that choice took; then, with
// REPEAT > 1, the median and the 99th percentile. Exit status 1 when a lookup failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tandrel/desktop/atspi_hit_test.h"
#include "tandrel/desktop/menu_opening.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: tandrel-hit-test X Y [REPEAT]\n", stderr);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  tandrel::desktop::AtspiHitTest hitTest;
  std::vector<double> times;
  std::vector<double> choices;
  int status = 0;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto hit = hitTest.elementAt(x, y);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    if (hit) {
      const auto chosen = std::chrono::steady_clock::now();
      const tandrel::desktop::MenuOpening opening =
          tandrel::desktop::menuOpeningFor(hit->element, hit->application);
      const double choiceMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - chosen)
              .count();
      choices.push_back(choiceMs);
      std::printf("%.3f %s '%s' %d, menu by %s (%.3f ms)\n", ms, hit->role.c_str(),
                  hit->atspiRole.c_str(), int(hit->pid), tandrel::desktop::describe(opening),
                  choiceMs);
    } else {
      std::printf("%.3f error %s %s\n", ms, tandrel::desktop::codeName(hit.error().code),
                  hit.error().message.c_str());
      status = 1;
    }
  }
  if (repeat > 1) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double fraction) {
      return times[std::min(times.size() - 1, std::size_t(fraction * double(times.size())))];
    };
    std::printf("p50 %.3f ms, p99 %.3f ms, max %.3f ms over %d lookups", at(0.5), at(0.99),
                times.back(), repeat);
    if (!choices.empty()) {
      std::sort(choices.begin(), choices.end());
      const auto choice = [&](double fraction) {
        return choices[std::min(choices.size() - 1,
                                std::size_t(fraction * double(choices.size())))];
      };
      std::printf("; the choice of the menu's opening p50 %.3f ms, p99 %.3f ms", choice(0.5),
                  choice(0.99));
    }
    std::printf("\n");
  }
  return status;
}
