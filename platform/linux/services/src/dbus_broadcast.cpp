#include "tandrel/desktop/dbus_broadcast.h"

#include "tandrel/desktop/dbus_pointers.h"
#include "tandrel/desktop/session_bus.h"

#include <map>
#include <utility>
#include <vector>

namespace tandrel::desktop {

namespace {

constexpr int kCallTimeoutMs = 5000;

Result<void> checkName(std::string_view name) {
  // What libdbus refuses to send it treats as a programming error and aborts on.
  if (name.find('\0') == std::string_view::npos &&
      dbus_validate_utf8(std::string(name).c_str(), nullptr)) {
    return {};
  }
  return Error{ErrorCode::invalid_argument, "notification name is not valid UTF-8 text"};
}

// The bus filters on the name (arg0), so a process hears only the names it observes.
std::string matchRuleFor(const std::string& name) {
  return std::string("type='signal',interface='") + DBusBroadcast::kInterface + "',member='" +
         DBusBroadcast::kMember + "',path='" + DBusBroadcast::kObjectPath +
         "',arg0=" + quotedMatchValue(name);
}

// The notification's name, or null when the message is not a notification.
const char* notificationName(DBusMessage* message) {
  if (!dbus_message_is_signal(message, DBusBroadcast::kInterface, DBusBroadcast::kMember) ||
      !dbus_message_has_path(message, DBusBroadcast::kObjectPath) ||
      !dbus_message_has_signature(message, DBUS_TYPE_STRING_AS_STRING)) {
    return nullptr;
  }
  const char* name = nullptr;
  if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return name;
}

}  // namespace

struct DBusBroadcast::Hub {
  struct Observer {
    std::string name;
    Callback callback;
  };

  void deliver(DBusMessage* message) {
    const char* found = notificationName(message);
    if (found == nullptr) return;
    const std::string name(found);
    std::vector<unsigned> ids;
    for (const auto& [id, observer] : observers) {
      if (observer.name == name) ids.push_back(id);
    }
    // A callback may cancel any subscription, its own included: each is looked up again, and
    // called through a copy.
    for (unsigned id : ids) {
      auto it = observers.find(id);
      if (it == observers.end()) continue;
      Callback callback = it->second.callback;
      callback(name);
    }
  }

  void cancel(unsigned id) {
    auto it = observers.find(id);
    if (it == observers.end()) return;
    bus->tellBus("RemoveMatch", matchRuleFor(it->second.name));
    observers.erase(it);
  }

  std::shared_ptr<SessionBus> bus;
  SessionBus::Filter filter;
  std::map<unsigned, Observer> observers;
  unsigned lastId = 0;
};

DBusBroadcast::Subscription::Subscription(Subscription&& other) noexcept
    : hub_(std::move(other.hub_)), id_(std::exchange(other.id_, 0)) {}

DBusBroadcast::Subscription& DBusBroadcast::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    hub_ = std::move(other.hub_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

DBusBroadcast::Subscription::~Subscription() {
  cancel();
}

void DBusBroadcast::Subscription::cancel() {
  if (hub_ && id_ != 0) hub_->cancel(id_);
  hub_.reset();
  id_ = 0;
}

DBusBroadcast::DBusBroadcast() {
  Result<std::shared_ptr<SessionBus>> bus = SessionBus::shared();
  if (!bus) {
    connected_ = Error{ErrorCode::no_session_bus,
                       "cannot connect to the session bus: " + bus.error().message};
    return;
  }
  hub_ = std::make_shared<Hub>();
  hub_->bus = std::move(*bus);
  hub_->filter = hub_->bus->addFilter([hub = std::weak_ptr<Hub>(hub_)](DBusMessage* message) {
    // Held for the delivery: the last subscription may be cancelled by its callback.
    if (std::shared_ptr<Hub> held = hub.lock()) held->deliver(message);
  });
}

DBusBroadcast::~DBusBroadcast() {
  if (hub_) (void)flush();
}

Result<void> DBusBroadcast::notConnected() const {
  return connected_;
}

Result<void> DBusBroadcast::post(std::string_view name) {
  if (!hub_) return notConnected();
  if (Result<void> valid = checkName(name); !valid) return valid;
  const std::string copy(name);
  if (!hub_->bus->isConnected()) {
    return Error{ErrorCode::call_failed, "cannot post " + copy + ": the connection is closed"};
  }
  MessagePtr signal(dbus_message_new_signal(kObjectPath, kInterface, kMember));
  const char* text = copy.c_str();
  if (!signal ||
      !dbus_message_append_args(signal.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) ||
      !dbus_connection_send(hub_->bus->connection(), signal.get(), nullptr)) {
    return Error{ErrorCode::call_failed, "cannot post " + copy + ": out of memory"};
  }
  return {};
}

Result<DBusBroadcast::Subscription> DBusBroadcast::observe(std::string name, Callback callback) {
  if (!hub_) return notConnected().error();
  if (!callback) return Error{ErrorCode::invalid_argument, "no callback for " + name};
  if (Result<void> valid = checkName(name); !valid) return valid.error();
  Subscription subscription;
  subscription.hub_ = hub_;
  subscription.id_ = ++hub_->lastId;
  hub_->observers.emplace(subscription.id_, Hub::Observer{name, std::move(callback)});

  // The bus answers AddMatch once the rule is in place, so a post made after we return is not
  // missed.
  MessagePtr addMatch(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                   DBUS_INTERFACE_DBUS, "AddMatch"));
  const std::string rule = matchRuleFor(name);
  const char* text = rule.c_str();
  if (addMatch &&
      dbus_message_append_args(addMatch.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
    // The subscription stands unconfirmed: a slow bus is no reason to drop it.
    (void)hub_->bus->call(addMatch.get(), kCallTimeoutMs);
  }
  return subscription;
}

Result<void> DBusBroadcast::flush() {
  if (!hub_) return notConnected();
  if (!hub_->bus->isConnected()) {
    return Error{ErrorCode::call_failed, "cannot flush: the connection is closed"};
  }
  dbus_connection_flush(hub_->bus->connection());
  return {};
}

}  // namespace tandrel::desktop
