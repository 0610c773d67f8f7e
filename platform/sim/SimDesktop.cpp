/*
 * Implements the single simulated Desktop: a virtual clock, a scheduler that interleaves queued
 * tasks with run-loop timers, launching of registered programs as processes, and reference
 * counting for simulated objects. Tasks and timers live in Internals. runUntil repeatedly picks
 * the earliest one that may run, moves now_ forward to it and runs it inside its process's scope.
 * Objects enter through Track, Lookup resolves references, and CFRelease finalizes them at a count
 * of zero. Every free function here reaches the desktop through Desktop::current, so one must
 * exist before any of them is called.
 */
#include "SimDesktop.h"

#include "SimObjects.h"

#include <RunLoopRules.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {
// Set by the constructor and cleared by the destructor; a second constructor throws while it is
// set.
Desktop* gDesktop = nullptr;
}

std::string FormatTime(CFAbsoluteTime time) {
  char text[32];
  // Three decimals, so 1000.5 prints as "1000.500".
  std::snprintf(text, sizeof text, "%.3f", time);
  return text;
}

std::string Describe(HIPoint point) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", double(point.x), double(point.y));
  return text;
}

Desktop::Desktop() : Desktop(Options{}) {}

Desktop::Desktop(Options options) : options_(options), internals_(std::make_unique<Internals>()) {
  if (gDesktop != nullptr) throw std::logic_error("only one simulated desktop at a time");
  gDesktop = this;
  // Made first, so processes_.front() is always the test process and starts as the current one.
  processes_.push_back(std::make_unique<Process>(*this, "test"));
  current_ = processes_.front().get();
}

Desktop::~Desktop() {
  // Cleared before the exits below, so their traces reach no listener.
  onTrace = nullptr;  // whoever listened may be gone already
  // Programs still running end with the desktop, as at logout.
  for (auto& process : processes_) {
    if (process->isRunning()) {
      // Each exit runs as its own process, so per-process teardown acts on the right state.
      ProcessScope scope(*process);
      process->exit();
    }
  }
  processes_.clear();
  gDesktop = nullptr;
}

Desktop& Desktop::current() {
  if (gDesktop == nullptr) throw std::logic_error("no simulated desktop");
  return *gDesktop;
}

void Desktop::trace(const std::string& text) {
  // The source is the current process's name, or empty if there is none.
  trace(current_ ? current_->name() : std::string(), text);
}

void Desktop::trace(const std::string& source, const std::string& text) {
  if (onTrace) onTrace({now_, source, text});
}

std::string Desktop::functionName(const void* function) const {
  auto found = functionNames_.find(function);
  if (found != functionNames_.end()) return found->second;
  char text[32];
  // A function never given a name through nameFunction shows as its address.
  std::snprintf(text, sizeof text, "function %p", function);
  return text;
}

void Desktop::recordLog(const std::string& line) {
  logLines_.push_back(line);
  trace("log: " + line);
}

// --- the scheduler

namespace {

bool TimerCanFire(const CFRunLoopTimerObject& timer) {
  // Skips invalidated timers, timers with no modes (no longer scheduled) and timers whose owner
  // has exited; the rest may fire only if the owner's current run loop mode allows it.
  if (!timer.valid || timer.modes.empty() || !timer.owner->isRunning()) return false;
  return platform_common::TimerMayFireInMode(timer.modes,
                                             CFStringGetView(timer.owner->runLoopMode()));
}

void FireTimer(Desktop& desktop, CFRunLoopTimerObject* timer) {
  ProcessScope scope(*timer->owner);
  if (desktop.tracing()) desktop.trace("timer fired: " + timer->name);
  // The run loop's own reference keeps the timer alive through its callback.
  CFRetain(timer);
  timer->callout(timer, timer->info);
  // A repeating timer still valid after its callback gets its next date from the old fire date,
  // the interval and the clock, and is armed again. A one-shot timer still scheduled is
  // invalidated.
  if (timer->valid && timer->interval > 0.0) {
    timer->fireDate =
        platform_common::NextRepeatingFireDate(timer->fireDate, timer->interval, desktop.now());
    ArmTimer(desktop, timer);
  } else if (!timer->modes.empty()) {
    CFRunLoopTimerInvalidate(timer);
  }
  CFRelease(timer);
}

}  // namespace

void Desktop::runUntil(CFAbsoluteTime time) {
  for (;;) {
    // Everything is recomputed on each pass because a task or a timer callback may add or remove
    // tasks and timers.
    Internals& in = *internals_;
    // The earliest of the due tasks and the due timers that may fire in their process's mode.
    auto task =
        std::min_element(in.tasks.begin(), in.tasks.end(), [](const Task& a, const Task& b) {
          // Equal times fall back to sequence, so tasks due together run in the order they were
          // added.
          return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
        });
    CFRunLoopTimerObject* timer = nullptr;
    for (CFRunLoopTimerObject* t : in.scheduledTimers) {
      if (!TimerCanFire(*t)) continue;
      if (timer == nullptr || t->firesAt < timer->firesAt ||
          (t->firesAt == timer->firesAt && t->order < timer->order)) {
        timer = t;
      }
    }
    bool taskDue = task != in.tasks.end() && task->time <= time;
    bool timerDue = timer != nullptr && timer->firesAt <= time;
    if (!taskDue && !timerDue) break;
    // On a tie at the same time the task runs before the timer.
    if (taskDue && (!timerDue || task->time <= timer->firesAt)) {
      Task next = std::move(*task);
      in.tasks.erase(task);
      // The clock never goes back: a task dated 999 run when now_ is 1000 leaves now_ at 1000.
      now_ = std::max(now_, next.time);
      // Tasks with no process run as whatever process is current; tasks of an exited process are
      // removed without running.
      if (next.process == nullptr) {
        next.run();
      } else if (next.process->isRunning()) {
        ProcessScope scope(*next.process);
        next.run();
      }
    } else {
      now_ = std::max(now_, timer->firesAt);
      FireTimer(*this, timer);
    }
  }
  // The clock ends at `time` even when nothing ran.
  now_ = std::max(now_, time);
}

void Desktop::runUntilIdle(CFTimeInterval limit) {
  CFAbsoluteTime end = now_ + limit;
  for (;;) {
    std::optional<CFAbsoluteTime> next;
    for (const Task& t : internals_->tasks) next = std::min(next.value_or(t.time), t.time);
    for (CFRunLoopTimerObject* t : internals_->scheduledTimers) {
      if (TimerCanFire(*t)) next = std::min(next.value_or(t->firesAt), t->firesAt);
    }
    // Returns when nothing is left, or when the next item lies past now + limit. With now at 1000
    // and the default limit, a timer at 5000 is left unrun, which also stops a repeating timer
    // from running forever.
    if (!next || *next > end) return;
    // Items already overdue run at the current time rather than moving the clock back.
    runUntil(std::max(*next, now_));
  }
}

std::vector<CFAbsoluteTime> Desktop::scheduledFireDates() const {
  std::vector<CFAbsoluteTime> dates;
  // Includes timers that cannot fire in their process's current mode.
  for (const CFRunLoopTimerObject* t : internals_->scheduledTimers) dates.push_back(t->firesAt);
  std::sort(dates.begin(), dates.end());
  return dates;
}

// --- processes

Process& Desktop::spawn(const std::string& name) {
  processes_.push_back(std::make_unique<Process>(*this, name));
  return *processes_.back();
}

void Desktop::registerProgram(const std::string& bundlePath, Program program) {
  programs_.insert_or_assign(bundlePath, std::move(program));
}

Process* Desktop::runningProgram(const std::string& bundlePath) {
  for (auto& process : processes_) {
    if (process->isRunning() && process->bundle() &&
        process->bundle()->bundlePath() == bundlePath) {
      return process.get();
    }
  }
  return nullptr;
}

Process* Desktop::launch(const std::string& bundlePath) {
  auto found = programs_.find(bundlePath);
  if (found == programs_.end()) return nullptr;
  const Program& program = found->second;
  // The process name is the part after the last slash: "/Apps/Demo.app" gives "Demo.app". With no
  // slash, npos + 1 is 0 and the whole path is used.
  std::string name = bundlePath.substr(bundlePath.find_last_of('/') + 1);
  Process& process = spawn(name);
  process.setBundle(std::make_unique<NSBundle>(program.bundle));
  // The scope lasts through NSApplicationMain, so the program's startup runs as the new process.
  ProcessScope scope(process);
  trace("process started: " + bundlePath);
  // The program's statics are reset before main runs, so each launch starts from a fresh image.
  if (program.resetProcessImage) program.resetProcessImage();
  const char* argv[] = {name.c_str(), nullptr};
  NSApplicationMain(1, argv);
  return &process;
}

// --- references

void Track(std::unique_ptr<Object> object) {
  Desktop& desktop = Desktop::current();
  // Ownership goes to whichever process is current when the object is made.
  object->owner = &desktop.currentProcess();
  desktop.internals().live[object.get()] = object.get();
  desktop.internals().objects.push_back(std::move(object));
}

Object* Lookup(CFTypeRef reference, const char* use) {
  // Constants resolve before live objects.
  if (Object* constant = FindConstant(reference)) return constant;
  Desktop& desktop = Desktop::current();
  auto found = desktop.internals().live.find(reference);
  if (found != desktop.internals().live.end()) return found->second;
  char text[96];
  std::snprintf(text, sizeof text, "%s of %p, which is not a live object", use, reference);
  // An unknown reference is recorded as a release fault and yields null, which every caller here
  // treats as a no-op.
  desktop.addReleaseFault(text);
  return nullptr;
}

int Desktop::liveObjectCount(const Process* owner) const {
  return int(liveObjectDescriptions(owner).size());
}

std::vector<std::string> Desktop::liveObjectDescriptions(const Process* owner) const {
  std::vector<std::string> descriptions;
  for (const auto& [reference, object] : internals_->live) {
    // Constants never count. A null owner means objects of every process.
    if (!object->constant && (owner == nullptr || object->owner == owner)) {
      descriptions.push_back(object->description);
    }
  }
  // Sorted, so results do not depend on pointer order.
  std::sort(descriptions.begin(), descriptions.end());
  return descriptions;
}

}  // namespace sim

CFTypeRef CFRetain(CFTypeRef cf) {
  if (sim::Object* object = sim::Lookup(cf, "CFRetain"); object && !object->constant) {
    ++object->retainCount;
  }
  return cf;
}

void CFRelease(CFTypeRef cf) {
  sim::Desktop& desktop = sim::Desktop::current();
  sim::Object* object = sim::Lookup(cf, "CFRelease");
  if (object == nullptr || object->constant) return;
  // An object is finalized only when its count reaches zero.
  if (--object->retainCount > 0) return;
  sim::Desktop::Internals& in = desktop.internals();
  in.live.erase(object);
  object->finalize();
  // With keepZombies the storage stays in objects, so the address is not reused and a later
  // release of it fails lookup and becomes a release fault.
  if (!desktop.options().keepZombies) {
    std::erase_if(in.objects, [&](const auto& owned) { return owned.get() == object; });
  }
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  sim::Object* object = sim::Lookup(cf, "CFGetTypeID");
  // An unknown reference yields type 0.
  return object ? object->typeID : 0;
}
