// The registry of outlets and actions by name. Several classes may offer the same name: each
// registration is tried until one fits the object at hand.
#include <AppKit/NSNibConnections.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One class's handling of an outlet name: set reports whether it applied to the owner; isConnected
// gives nothing for an object of another class, otherwise whether the outlet is filled.
struct Outlet {
  NSOutletSetter set;
  NSOutletReader isConnected;
};

std::map<std::string, std::vector<Outlet>, std::less<>>& Outlets() {
  static std::map<std::string, std::vector<Outlet>, std::less<>> outlets;
  return outlets;
}

std::map<std::string, std::vector<NSActionFinder>, std::less<>>& Actions() {
  static std::map<std::string, std::vector<NSActionFinder>, std::less<>> actions;
  return actions;
}

}  // namespace

void NSRegisterOutlet(std::string_view name, NSOutletSetter setter, NSOutletReader isConnected) {
  // Registrations for one name are tried in the order they were made.
  Outlets()[std::string(name)].push_back({std::move(setter), std::move(isConnected)});
}

void NSRegisterAction(std::string_view name, NSActionFinder finder) {
  Actions()[std::string(name)].push_back(std::move(finder));
}

// False for an unknown name, a null owner or object, or when no registration accepts the pair.
bool NSConnectOutlet(NSObject* owner, std::string_view name, NSObject* object) {
  auto found = Outlets().find(name);
  if (found == Outlets().end() || owner == nullptr || object == nullptr) return false;
  for (const Outlet& outlet : found->second) {
    if (outlet.set(owner, object)) return true;
  }
  return false;
}

std::vector<std::string> NSUnconnectedOutlets(const NSObject* object) {
  std::vector<std::string> empty;
  if (object == nullptr) return empty;
  // For each name the first registration that recognises the object decides; the result comes out
  // sorted by name, because the map is ordered.
  for (const auto& [name, outlets] : Outlets()) {
    for (const Outlet& outlet : outlets) {
      if (std::optional<bool> connected = outlet.isConnected(object)) {
        if (!*connected) empty.push_back(name);
        break;
      }
    }
  }
  return empty;
}

NSActionHandler NSActionNamed(NSObject* target, std::string_view name) {
  auto found = Actions().find(name);
  // An empty handler when the name is unknown, the target is null, or no finder fits the target.
  if (found == Actions().end() || target == nullptr) return {};
  for (const NSActionFinder& finder : found->second) {
    if (NSActionHandler handler = finder(target)) return handler;
  }
  return {};
}
