// Defaults domains as property-list files in the user's config folder, shared by every process.
#include <Foundation/NSLog.h>
#include <Foundation/NSUserDefaults.h>

#include "tandrel/desktop/plist_domain_store.h"

#include <map>

namespace {

class FileDefaultsStore : public NSUserDefaultsStore {
 public:
  std::optional<NSDictionary> readDomain(const NSString& name) override {
    auto result = files_.read(name);
    // A missing domain is ordinary; anything else is worth a line, once while it lasts, so
    // that a daemon told to read again and again does not fill the log.
    std::string problem = result || result.error().code == tandrel::desktop::ErrorCode::missing
                              ? std::string()
                              : result.error().message;
    std::string& logged = loggedReadProblems_[name];
    if (!problem.empty() && problem != logged) {
      NSLog("Preferences %s unreadable: %s", name.c_str(), problem.c_str());
    }
    logged = std::move(problem);
    if (!result) return std::nullopt;
    return std::move(*result);
  }

  WriteResult writeDomain(const NSString& name, const NSDictionary* domain) override {
    std::string setAside;
    auto held = held_.find(name);
    tandrel::desktop::Result<void> saved;
    if (domain == nullptr) {
      saved = files_.remove(name);
    } else if (held != held_.end()) {
      // a second flock of our own would wait for ever
      saved = files_.write(held->second, *domain, &setAside);
    } else {
      saved = files_.write(name, *domain, &setAside);
    }
    const std::string error = saved ? std::string() : saved.error().message;
    if (!error.empty()) {
      NSLog("Preferences %s not saved: %s", name.c_str(), error.c_str());
    } else if (!setAside.empty()) {
      NSLog("Preferences %s could not be read and were set aside as %s", name.c_str(),
            setAside.c_str());
    }
    return {error.empty(), setAside, error};
  }

  // Another process's writers wait while a read-change-write of the domain is under way here.
  void lockDomain(const NSString& name) override {
    auto lock = files_.lock(name);
    if (!lock) {
      NSLog("Preferences %s not locked: %s", name.c_str(), lock.error().message.c_str());
      return;
    }
    held_.insert_or_assign(name, std::move(*lock));
  }

  void unlockDomain(const NSString& name) override { held_.erase(name); }

 private:
  std::map<NSString, tandrel::desktop::PlistDomainStore::Lock> held_;
  std::map<NSString, std::string> loggedReadProblems_;
  tandrel::desktop::PlistDomainStore files_{tandrel::desktop::PlistDomainStore::defaultFolder()};
};

}  // namespace

NSUserDefaultsStore& NSUserDefaultsStore::userStore() {
  static FileDefaultsStore store;
  return store;
}

NSUserDefaults* NSUserDefaults::standardUserDefaults() {
  static NSUserDefaults defaults(NSUserDefaultsStore::userStore());
  return &defaults;
}
