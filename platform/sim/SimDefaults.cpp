// Defaults domains in memory, shared by the desktop's processes.
#include "SimObjects.h"

namespace sim {
namespace {

// An in-memory store of defaults domains. A read of a domain can set off a pending edit from
// "another process", which applies at once or waits in waiting_ until the domain is unlocked.
// Domains marked unreadable read as absent and change how writes behave.
class MemoryDefaultsStore : public NSUserDefaultsStore {
 public:
  using Edit = std::function<void(std::optional<NSDictionary>&)>;

  // The returned value is taken before any interposed edit runs, so the caller sees the domain as
  // it was. Its next write can then overwrite the edit.
  std::optional<NSDictionary> readDomain(const NSString& name) override {
    std::optional<NSDictionary> domain = current(name);
    if (unreadable_.contains(name)) {
      Desktop::current().trace("defaults unreadable: " + name);
      domain = std::nullopt;
    }
    // A writer waiting to come in after this read does so now, or after the unlock.
    auto edit = interposed_.find(name);
    if (edit != interposed_.end()) {
      // The edit is moved out and erased first, so it fires only once, on the first read after
      // interpose.
      Edit change = std::move(edit->second);
      interposed_.erase(edit);
      if (locked_.contains(name)) {
        waiting_[name].push_back(std::move(change));
      } else {
        apply(name, change);
      }
    }
    return domain;
  }
  // An unreadable domain that cannot be set aside refuses the write and keeps its mark. One that
  // can be set aside reports "<name>.plist.corrupt", loses its mark, and saves normally from then
  // on. A null domain deletes the stored copy.
  WriteResult writeDomain(const NSString& name, const NSDictionary* domain) override {
    WriteResult result{true, {}, {}};
    auto unreadable = unreadable_.find(name);
    if (unreadable != unreadable_.end()) {
      if (!unreadable->second) {
        Desktop::current().trace("defaults not saved: " + name);
        return {false, {}, "left as it is: " + name + " cannot be opened"};
      }
      result.setAsidePath = name + ".plist.corrupt";
      Desktop::current().trace("defaults set aside: " + name + " as " + result.setAsidePath);
      unreadable_.erase(unreadable);
    }
    Desktop::current().trace("defaults saved: " + name);
    if (domain == nullptr) {
      domains_.erase(name);
    } else {
      domains_.insert_or_assign(name, *domain);
    }
    return result;
  }

  void makeUnreadable(const NSString& name, bool canBeSetAside) {
    unreadable_.insert_or_assign(name, canBeSetAside);
  }

  void lockDomain(const NSString& name) override {
    locked_.insert(name);
    Desktop::current().trace("defaults locked: " + name);
  }

  void unlockDomain(const NSString& name) override {
    locked_.erase(name);
    Desktop::current().trace("defaults unlocked: " + name);
    // The queue is taken out before applying, so edits queued for this domain run in order and
    // leave no entry behind.
    std::vector<Edit> waiting = std::move(waiting_[name]);
    waiting_.erase(name);
    for (const Edit& change : waiting) apply(name, change);
  }

  void interpose(const NSString& name, Edit edit) { interposed_[name] = std::move(edit); }

 private:
  std::optional<NSDictionary> current(const NSString& name) const {
    auto found = domains_.find(name);
    if (found == domains_.end()) return std::nullopt;
    return found->second;
  }

  // The edit receives a copy of the stored domain. Leaving it empty deletes the domain. Going
  // through writeDomain means an unreadable mark affects the edit too.
  void apply(const NSString& name, const Edit& change) {
    std::optional<NSDictionary> domain = current(name);
    change(domain);
    Desktop::current().trace("defaults changed by another process: " + name);
    writeDomain(name, domain ? &*domain : nullptr);
  }

  std::map<NSString, NSDictionary> domains_;
  std::set<NSString> locked_;
  std::map<NSString, Edit> interposed_;
  std::map<NSString, std::vector<Edit>> waiting_;
  // Domains whose stored form cannot be read: true when a writer may set it aside.
  std::map<NSString, bool> unreadable_;
};

}  // namespace
}  // namespace sim

void sim::Desktop::interposeDomainEdit(const std::string& domain,
                                       std::function<void(std::optional<NSDictionary>&)> edit) {
  // Relies on the store being the MemoryDefaultsStore that defaultsStore() creates.
  static_cast<MemoryDefaultsStore&>(defaultsStore()).interpose(domain, std::move(edit));
}

void sim::Desktop::makeDomainUnreadable(const std::string& domain, bool canBeSetAside) {
  static_cast<MemoryDefaultsStore&>(defaultsStore()).makeUnreadable(domain, canBeSetAside);
}

NSUserDefaultsStore& sim::Desktop::defaultsStore() {
  // Created on first use and owned by Internals for the desktop's life.
  if (!internals_->defaultsStore)
    internals_->defaultsStore = std::make_unique<MemoryDefaultsStore>();
  return *internals_->defaultsStore;
}
