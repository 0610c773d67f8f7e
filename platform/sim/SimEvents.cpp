// The mouse monitor: the user's and the posted events, delivered to the installed handlers.
#include "SimObjects.h"

#include <EventParameters.h>
#include <cmath>

namespace sim {
namespace {

// Short words for the kinds in the timeline; any other kind shows as "event".
const char* KindName(EventKind kind) {
  switch (kind) {
    case kEventMouseDown:
      return "press";
    case kEventMouseUp:
      return "release";
    case kEventMouseDragged:
      return "drag";
    case kEventMouseMoved:
      return "move";
    default:
      return "event";
  }
}

// For example, a posted press of button 1 at (10, 20) with two clicks reads "posted press button 1
// at (10, 20) clicks 2". Zero modifiers are omitted.
std::string DescribeEvent(const MouseEvent& e) {
  std::string text = std::string(e.posted ? "posted " : "") + KindName(e.kind);
  if (e.button) text += " button " + std::to_string(*e.button);
  if (e.location) text += " at " + Describe(*e.location);
  if (e.clickCount && e.kind == kEventMouseDown) text += " clicks " + std::to_string(*e.clickCount);
  if (e.modifiers && *e.modifiers != 0) text += " modifiers " + std::to_string(*e.modifiers);
  return text;
}

// Updates button state and pointer, adds a monitor record, then calls the newest matching handler
// in its own process. Later handlers run only through CallNextEventHandler. Posted events change
// button state but do not move the pointer.
void Deliver(Desktop& desktop, const MouseEvent& event) {
  if (event.button && event.kind == kEventMouseDown) desktop.setButtonDown(*event.button, true);
  if (event.button && event.kind == kEventMouseUp) desktop.setButtonDown(*event.button, false);
  if (event.location && !event.posted) desktop.setPointer(*event.location);

  auto& records = desktop.mutableMonitorRecords();
  records.push_back({desktop.now(), event});
  EventObject object{event, records.size() - 1};
  EventHandlerCallObject call;
  auto& handlers = desktop.internals().handlers;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    // Walking the handlers backwards puts the most recently installed handler first in the chain.
    if ((*it)->accepts(kEventClassMouse, event.kind)) call.chain.push_back(it->get());
  }
  if (desktop.tracing()) {
    desktop.trace("mouse", DescribeEvent(event) + (call.chain.empty() ? " (no monitor)" : ""));
  }
  if (call.chain.empty()) return;
  EventHandlerObject* first = call.chain.front();
  // What remains in the chain is what CallNextEventHandler hands on.
  call.chain.erase(call.chain.begin());
  OSStatus status;
  {
    ProcessScope scope(*first->process);
    status = first->handler(&call, &object, first->userData);
  }
  MonitorRecord& record = records[object.record];
  record.returned = status;
  // Notes in the timeline when a handler returned without ever asking for the event's kind.
  if (!record.examined && desktop.tracing()) desktop.trace("mouse", "  passed on unexamined");
}

}  // namespace

void Desktop::setButtonDown(EventMouseButton button, bool down) {
  // One bit per button: button 2 is bit 0b100.
  UInt32 bit = 1u << button;
  buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
}

bool Desktop::isButtonDown(EventMouseButton button) const {
  return (buttons_ >> button) & 1u;
}

int Desktop::installedHandlerCount() const {
  return int(internals_->handlers.size());
}

UInt32 Desktop::clickCountFor(EventMouseButton button, HIPoint point) {
  // Presses of one button within the double-click interval and a few points count up.
  bool continues =
      lastPress_.button == button && now_ - lastPress_.time <= doubleClickTicks / 60.0 &&
      std::fabs(point.x - lastPress_.point.x) <= 4 && std::fabs(point.y - lastPress_.point.y) <= 4;
  UInt32 count = continues ? lastPress_.count + 1 : 1;
  // Every press is remembered here, including presses whose count the caller gives.
  lastPress_ = {button, now_, point, count};
  return count;
}

void Desktop::noteUserEvent(const MouseEvent& event) {
  // Only the user's own presses and releases with a button change userButtons_.
  if (event.posted || !event.button) return;
  UInt32 bit = 1u << *event.button;
  if (event.kind == kEventMouseDown) userButtons_ |= bit;
  if (event.kind == kEventMouseUp) userButtons_ &= ~bit;
}

void Desktop::inject(const MouseEvent& event) {
  // Running until now also runs any other task already due, in order, along with this delivery.
  queue(event);
  runUntil(now_);
}

void Desktop::queue(const MouseEvent& event) {
  noteUserEvent(event);
  // The user's button state changes immediately, even though the monitor sees the event only when
  // the task runs.
  internals_->addTask(nullptr, now_, [this, event] { Deliver(*this, event); });
}

void Desktop::press(HIPoint point, EventMouseButton button, std::optional<UInt32> clickCount,
                    UInt32 modifiers) {
  // Called even when a count is given, so the next press still counts up from this one.
  UInt32 count = clickCountFor(button, point);
  inject({kEventMouseDown, button, clickCount.value_or(count), modifiers, point});
}

void Desktop::drag(HIPoint point) {
  inject({kEventMouseDragged, std::nullopt, std::nullopt, UInt32(0), point});
}

void Desktop::release(HIPoint point, EventMouseButton button) {
  inject({kEventMouseUp, button, UInt32(1), UInt32(0), point});
}

// Events that a posting call implies reach the monitor later, through the run loop.
void QueuePostedEvent(const MouseEvent& event) {
  Desktop& desktop = Desktop::current();
  desktop.internals().addTask(nullptr, desktop.now(), [event] {
    Desktop& d = Desktop::current();
    MouseEvent e = event;
    // A posted press gets its click count at delivery, from the clock at that moment, and shares
    // the press history with user presses.
    if (e.kind == kEventMouseDown) e.clickCount = d.clickCountFor(*e.button, *e.location);
    Deliver(d, e);
  });
}

}  // namespace sim

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
  sim::Desktop& desktop = sim::Desktop::current();
  // Only the event monitor target is accepted. A null list is allowed only with zero types.
  if (target != GetEventMonitorTarget() || handler == nullptr || (numTypes > 0 && !list)) {
    return paramErr;
  }
  // A non-zero installStatus fails the call after the argument checks and installs nothing.
  if (desktop.installStatus != noErr) return desktop.installStatus;
  auto installed = std::make_unique<EventHandlerObject>();
  installed->process = &desktop.currentProcess();
  installed->handler = handler;
  installed->types.assign(list, list + numTypes);
  installed->userData = userData;
  // The handle is the handler object's own address, which RemoveEventHandler matches.
  if (outRef) *outRef = installed.get();
  desktop.internals().handlers.push_back(std::move(installed));
  desktop.trace("monitor installed: " +
                desktop.functionName(reinterpret_cast<const void*>(handler)));
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handlerRef) {
  auto& handlers = sim::Desktop::current().internals().handlers;
  auto removed = std::erase_if(handlers, [&](const auto& h) { return h.get() == handlerRef; });
  // Removing a handle that is not installed, or one removed already, gives paramErr.
  return removed ? noErr : paramErr;
}

UInt32 GetEventClass(EventRef) {
  return kEventClassMouse;
}

EventKind GetEventKind(EventRef event) {
  // Asking for the kind marks the record as examined, which Deliver reports on.
  sim::Desktop::current().mutableMonitorRecords()[event->record].examined = true;
  return event->event.kind;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, ByteCount bufferSize,
                           ByteCount* outActualSize, void* outData) {
  const sim::MouseEvent& e = event->event;
  auto copy = [&](EventParamType type, const void* value, ByteCount size) {
    return platform_common::CopyEventParameter(type, value, size, desiredType, outActualType,
                                               bufferSize, outActualSize, outData);
  };
  // Parameters go out with their sizes (2, 4, 4 and 8 bytes); one absent from the event is not
  // found.
  if (name == kEventParamMouseButton && e.button) return copy(typeMouseButton, &*e.button, 2);
  if (name == kEventParamClickCount && e.clickCount) return copy(typeUInt32, &*e.clickCount, 4);
  if (name == kEventParamKeyModifiers && e.modifiers) return copy(typeUInt32, &*e.modifiers, 4);
  if (name == kEventParamMouseLocation && e.location) return copy(typeHIPoint, &*e.location, 8);
  return eventParameterNotFoundErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event) {
  sim::Desktop& desktop = sim::Desktop::current();
  ++desktop.mutableMonitorRecords()[event->record].passedOn;
  // At the end of the chain the call returns whatever the test set as the next handler's status.
  if (call->chain.empty()) return desktop.nextHandlerStatus;
  EventHandlerObject* next = call->chain.front();
  // The next handler gets a shorter copy of the chain and runs as its own process; the caller's
  // chain stays unchanged.
  EventHandlerCallObject rest{{call->chain.begin() + 1, call->chain.end()}};
  sim::ProcessScope scope(*next->process);
  return next->handler(&rest, event, next->userData);
}

UInt32 GetDblTime() {
  // The interval is in ticks of 1/60 s; clickCountFor divides by 60.
  return sim::Desktop::current().doubleClickTicks;
}
