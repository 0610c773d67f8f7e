/*
 * Keeps an in-memory cache of persistent domains read through store_, plus the set of names
 * changed since the last save. A read fills the cache on first use. Setting or removing a domain
 * only changes the cache and marks the name unsaved. synchronize writes the marked domains,
 * records any problems, then rereads every cached domain. Lookups walk the suite search list in
 * order and return the first domain that holds the key.
 */
#include <Foundation/NSUserDefaults.h>

#include <algorithm>
#include <charconv>

const std::optional<NSDictionary>& NSUserDefaults::cached(const NSString& name) {
  auto found = cache_.find(name);
  // Whatever the store returns, an empty optional included, is cached, so each name is read once
  // until synchronize or a lock drops it.
  if (found == cache_.end()) found = cache_.emplace(name, store_.readDomain(name)).first;
  return found->second;
}

std::optional<NSDictionary> NSUserDefaults::persistentDomainForName(const NSString& name) {
  return cached(name);
}

void NSUserDefaults::setPersistentDomain(const NSDictionary& domain, const NSString& name) {
  cache_[name] = domain;
  unsaved_.insert(name);
}

void NSUserDefaults::removePersistentDomainForName(const NSString& name) {
  // An empty optional marks the domain for removal: synchronize then passes nullptr to
  // writeDomain.
  cache_[name] = std::nullopt;
  unsaved_.insert(name);
}

bool NSUserDefaults::synchronize() {
  bool saved = true;
  saveProblems_.clear();
  for (const NSString& name : unsaved_) {
    const std::optional<NSDictionary>& domain = cache_[name];
    NSUserDefaultsStore::WriteResult result = store_.writeDomain(name, domain ? &*domain : nullptr);
    // Stays false once any write fails, yet every remaining domain is still written.
    saved = result.saved && saved;
    if (!result.saved || !result.setAsidePath.empty()) {
      saveProblems_.push_back({name, result.saved, result.setAsidePath, result.error});
    }
  }
  unsaved_.clear();
  // Everything else is read again, so that other processes' saves are seen.
  for (auto& [name, domain] : cache_) domain = store_.readDomain(name);
  return saved;
}

NSUserDefaults::DomainLock NSUserDefaults::lockPersistentDomainForName(const NSString& name) {
  DomainLock lock(store_, name);
  // An unsaved domain keeps its edits; any other is dropped, so the next read comes from the store
  // while the lock is held.
  if (!unsaved_.contains(name)) cache_.erase(name);
  return lock;
}

void NSUserDefaults::addSuiteNamed(const NSString& name) {
  if (std::find(searchList_.begin(), searchList_.end(), name) == searchList_.end()) {
    searchList_.push_back(name);
  }
}

void NSUserDefaults::removeSuiteNamed(const NSString& name) {
  std::erase(searchList_, name);
}

const PropertyList* NSUserDefaults::objectForKey(const NSString& key) {
  for (const NSString& suite : searchList_) {
    const std::optional<NSDictionary>& domain = cached(suite);
    if (!domain) continue;
    if (const PropertyList* value = domain->objectForKey(key)) return value;
  }
  return nullptr;
}

float NSUserDefaults::floatForKey(const NSString& key) {
  const PropertyList* value = objectForKey(key);
  if (value == nullptr) return 0.0f;
  if (const NSNumber* number = value->number()) return number->floatValue();
  if (const NSString* text = value->string()) {
    float parsed = 0.0f;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    return error == std::errc() ? parsed : 0.0f;
  }
  return 0.0f;
}
