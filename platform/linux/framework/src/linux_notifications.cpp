// The session's notification centre as one broadcast signal on the D-Bus session bus, and the
// process's own centre.
#include <Foundation/NSLog.h>
#include <Foundation/NSNotification.h>

#include "tandrel/desktop/dbus_broadcast.h"

#include <memory>
#include <vector>

namespace {

// Carries each notification name as a broadcast on the session bus and keeps, per observer, the
// subscriptions that call its handlers; the object arguments are ignored both ways.
class BusNotificationCenter : public NSDistributedNotificationCenter {
 public:
  BusNotificationCenter() {
    // A missing bus is only logged; the centre is still built and its calls still go to bus_.
    if (!bus_.isConnected()) NSLog("No session bus: %s", bus_.connection().error().message.c_str());
  }

  // Only the name travels, and the post's result is dropped, so a failed post goes unreported.
  void postNotificationName(const NSNotificationName& name, const NSObject*) override {
    (void)bus_.post(name);
  }

  void removeObserver(const NSObject* observer) override {
    // Drops every entry of that observer, for all the names it observed.
    std::erase_if(subscriptions_, [&](const Entry& e) { return e.observer == observer; });
  }

  void addObserverWithHandler(const NSObject* observer, NSNotificationHandler handler,
                              const NSNotificationName& name, const NSObject*) override {
    // Every copy of the bus callback shares this one handler.
    auto shared = std::make_shared<NSNotificationHandler>(std::move(handler));
    auto subscription = bus_.observe(name, [shared](const std::string& posted) {
      // Observers get the posted name with a null object.
      NSNotification note{posted, nullptr};
      (*shared)(&note);
    });
    // Without a connection nothing can arrive; the observer is remembered all the same.
    subscriptions_.push_back({observer, subscription
                                            ? std::move(*subscription)
                                            : tandrel::desktop::DBusBroadcast::Subscription()});
  }

 private:
  // One per observed name; an observer may own several.
  struct Entry {
    const NSObject* observer;
    tandrel::desktop::DBusBroadcast::Subscription subscription;
  };
  tandrel::desktop::DBusBroadcast bus_;
  std::vector<Entry> subscriptions_;
};

}  // namespace

NSDistributedNotificationCenter* NSDistributedNotificationCenter::defaultCenter() {
  // Made at the first call and shared by every caller after it.
  static BusNotificationCenter center;
  return &center;
}

NSNotificationCenter* NSNotificationCenter::defaultCenter() {
  static NSNotificationCenter center;
  return &center;
}
