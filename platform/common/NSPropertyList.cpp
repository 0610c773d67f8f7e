/*
 * NSDictionary keeps its entries in insertion order in a vector, with positions_ mapping each key
 * to its index; every change keeps the two in step so lookups stay direct.
 */
#include <Foundation/NSPropertyList.h>

#include <algorithm>

const PropertyList* NSDictionary::objectForKey(const NSString& key) const {
  auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : &entries_[found->second].second;
}

void NSDictionary::setObject(PropertyList value, const NSString& key) {
  auto [found, added] = positions_.try_emplace(key, entries_.size());
  if (added) {
    entries_.emplace_back(key, std::move(value));
  } else {
    // Replacing a value keeps the key's original position.
    entries_[found->second].second = std::move(value);
  }
}

void NSDictionary::removeObjectForKey(const NSString& key) {
  auto found = positions_.find(key);
  if (found == positions_.end()) return;
  const std::size_t removed = found->second;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removed));
  positions_.erase(found);
  // Erasing shifts later entries down, so indexes above the removed one drop by one: removing
  // index 1 of three turns index 2 into 1.
  for (auto& [name, position] : positions_) {
    if (position > removed) --position;
  }
}

std::vector<NSString> NSDictionary::allKeys() const {
  std::vector<NSString> keys;
  keys.reserve(entries_.size());
  for (const Entry& entry : entries_) keys.push_back(entry.first);
  return keys;
}

// Dictionaries are equal when they hold the same keys with equal values, in any order.
bool operator==(const NSDictionary& a, const NSDictionary& b) {
  // Keys are unique, so equal counts plus every key of `a` matching in `b` means the same
  // contents.
  if (a.count() != b.count()) return false;
  return std::all_of(a.begin(), a.end(), [&](const NSDictionary::Entry& entry) {
    const PropertyList* other = b.objectForKey(entry.first);
    return other != nullptr && *other == entry.second;
  });
}
