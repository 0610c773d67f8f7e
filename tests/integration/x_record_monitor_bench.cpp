// CPU cost of the monitor per recorded event, over long synthetic drags, and while the pointer
// only hovers.
// Run inside tools/headless-desktop. The emulated user drags from a thread of its own with its
// own connection; only the monitor's thread's CPU time is counted.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "support/desktop.h"
#include "tandrel/desktop/x_record_monitor.h"
#include "virtual_user.h"

namespace {

using tandrel::desktop::MouseEvent;
using tandrel::desktop::MouseEventKind;
using tandrel::desktop::XRecordMonitor;

// Measures only the calling thread's CPU time, so the emulated user's thread is not counted. For
// example, 2 s and 500,000,000 ns give 2.5.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Each iteration parks the pointer at (100, 500) and starts a thread that holds button 1 through
// `steps` one-pixel moves and then releases it. This thread pumps the monitor's context until the
// callback sees the release, and that CPU time becomes the iteration's time.
void BM_MonitorDrag(benchmark::State& state) {
  const auto steps = static_cast<int>(state.range(0));
  const std::string display = tandrel::testing::displayName();
  std::string error;
  auto user = tandrel::xuser::VirtualUser::open(display, &error);
  if (!user) {
    state.SkipWithError(("no emulated user: " + error).c_str());
    return;
  }
  tandrel::testing::MainContext context;
  std::size_t events = 0;
  bool released = false;
  XRecordMonitor::Options options;
  options.context = context.get();
  // Counts every event delivered and marks the release that ends the iteration's pump. Both values
  // are reset at the start of each iteration.
  auto monitor = XRecordMonitor::create(options, [&](const MouseEvent& e) {
    ++events;
    if (e.kind == MouseEventKind::release) released = true;
  });
  if (!monitor) {
    state.SkipWithError("no monitor");
    return;
  }

  std::size_t total_events = 0;
  double total_cpu = 0;
  for (auto _ : state) {
    released = false;
    events = 0;
    user->move(100, 500);
    user->sync();
    std::thread drag([&] {
      user->press(1);
      // For the first 100 steps of every 200 the pointer moves right, and for the next 100 it
      // moves left. With 10000 steps it makes 50 round trips between x 100 and 200 and ends back
      // at 100.
      for (int i = 0; i < steps; ++i) user->moveBy(i % 200 < 100 ? 1 : -1, 0);
      user->release(1);
      user->sync();
    });
    const double cpu_before = threadCpuSeconds();
    tandrel::testing::pumpUntil(
        context.get(), [&] { return released; }, std::chrono::seconds(60));
    const double cpu = threadCpuSeconds() - cpu_before;
    drag.join();
    // With UseManualTime, the reported time is this CPU time rather than wall-clock time.
    state.SetIterationTime(cpu);
    total_events += events;
    total_cpu += cpu;
  }
  state.counters["events"] = static_cast<double>(total_events);
  // When no event arrived, 0 is reported instead of dividing by zero.
  state.counters["cpu_ns_per_event"] =
      total_events == 0 ? 0.0 : total_cpu * 1e9 / static_cast<double>(total_events);
}

// 10000 moves per drag.
BENCHMARK(BM_MonitorDrag)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pointer only moves: no button is held. The monitor's thread CPU and its wake-ups (main
// loop iterations that dispatched something) over the moves, up to the press that ends them.
void BM_MonitorHover(benchmark::State& state) {
  const auto steps = static_cast<int>(state.range(0));
  const std::string display = tandrel::testing::displayName();
  std::string error;
  auto user = tandrel::xuser::VirtualUser::open(display, &error);
  if (!user) {
    state.SkipWithError(("no emulated user: " + error).c_str());
    return;
  }
  tandrel::testing::MainContext context;
  bool pressed = false;
  XRecordMonitor::Options options;
  options.context = context.get();
  auto monitor = XRecordMonitor::create(
      options, [&](const MouseEvent& e) { pressed |= e.kind == MouseEventKind::press; });
  if (!monitor) {
    state.SkipWithError("no monitor");
    return;
  }

  double total_cpu = 0;
  double total_wakeups = 0;
  for (auto _ : state) {
    pressed = false;
    user->move(100, 500);
    user->sync();
    std::thread hover([&] {
      for (int i = 0; i < steps; ++i) user->moveBy(i % 200 < 100 ? 1 : -1, 0);
      user->press(1);
      user->release(1);
      user->sync();
    });
    const double cpu_before = threadCpuSeconds();
    int wakeups = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A blocking iteration sleeps until a source is due. Each iteration that dispatched something
    // counts as one wake-up, and the loop ends at the press that follows the moves.
    while (!pressed && std::chrono::steady_clock::now() < deadline) {
      wakeups += g_main_context_iteration(context.get(), TRUE) ? 1 : 0;
    }
    const double cpu = threadCpuSeconds() - cpu_before;
    hover.join();
    state.SetIterationTime(cpu);
    total_cpu += cpu;
    total_wakeups += wakeups;
  }
  // Moves over all iterations. For example, 10000 steps in 3 iterations give 30000 moves, so 30
  // wake-ups report 1 per 1000 moves.
  const double moves = static_cast<double>(steps) * static_cast<double>(state.iterations());
  state.counters["cpu_ns_per_move"] = total_cpu * 1e9 / moves;
  state.counters["wakeups_per_1000_moves"] = total_wakeups * 1000 / moves;
}

BENCHMARK(BM_MonitorHover)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Two connections used from two threads.
  XInitThreads();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
