// Property-list values: strings, numbers, dates, data, arrays and dictionaries, as defaults
// domains and Info dictionaries hold them. Every value a property-list file can hold other than a
// keyed archive's uid has a form here, so that rewriting a domain keeps other programs' entries.
#pragma once

#include <Foundation/NSString.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class NSNumber {
 public:
  // UnsignedInteger holds integers above the largest signed 64-bit value only.
  enum class Kind { Integer, UnsignedInteger, Real, Boolean };

  static NSNumber numberWithFloat(float value) { return NSNumber(Kind::Real, value); }
  static NSNumber numberWithDouble(double value) { return NSNumber(Kind::Real, value); }
  static NSNumber numberWithInteger(std::int64_t value) {
    return NSNumber(Kind::Integer, static_cast<double>(value), static_cast<std::uint64_t>(value));
  }
  static NSNumber numberWithUnsignedInteger(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return numberWithInteger(static_cast<std::int64_t>(value));
    }
    return NSNumber(Kind::UnsignedInteger, static_cast<double>(value), value);
  }
  static NSNumber numberWithBool(bool value) {
    return NSNumber(Kind::Boolean, value ? 1.0 : 0.0, value ? 1 : 0);
  }

  Kind kind() const { return kind_; }
  float floatValue() const { return static_cast<float>(real_); }
  double doubleValue() const { return real_; }
  std::int64_t integerValue() const {
    return kind_ == Kind::Real ? static_cast<std::int64_t>(real_)
                               : static_cast<std::int64_t>(bits_);
  }
  std::uint64_t unsignedIntegerValue() const {
    return kind_ == Kind::Real ? static_cast<std::uint64_t>(real_) : bits_;
  }
  bool boolValue() const { return kind_ == Kind::Real ? real_ != 0.0 : bits_ != 0; }

  // Reals compare by value, except that a NaN equals a NaN: a stored NaN is the same setting
  // after a rewrite.
  friend bool operator==(const NSNumber& a, const NSNumber& b) {
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ != Kind::Real) return a.bits_ == b.bits_;
    return a.real_ == b.real_ || (a.real_ != a.real_ && b.real_ != b.real_);
  }

 private:
  NSNumber(Kind kind, double real, std::uint64_t bits = 0)
      : kind_(kind), real_(real), bits_(bits) {}
  Kind kind_;
  double real_;
  std::uint64_t bits_;  // integers and booleans, two's complement for negative integers
};

// A point in time: seconds since 2001-01-01 00:00:00 UTC, as property lists count them.
class NSDate {
 public:
  static NSDate dateWithTimeIntervalSinceReferenceDate(double seconds) { return NSDate(seconds); }
  double timeIntervalSinceReferenceDate() const { return seconds_; }
  friend bool operator==(const NSDate& a, const NSDate& b) {
    return a.seconds_ == b.seconds_ || (a.seconds_ != a.seconds_ && b.seconds_ != b.seconds_);
  }

 private:
  explicit NSDate(double seconds) : seconds_(seconds) {}
  double seconds_;
};

// Bytes, as a <data> value holds them.
class NSData {
 public:
  NSData() = default;
  explicit NSData(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }
  std::size_t length() const { return bytes_.size(); }
  friend bool operator==(const NSData&, const NSData&) = default;

 private:
  std::string bytes_;
};

class PropertyList;
using NSArray = std::vector<PropertyList>;

// A dictionary that keeps its keys in the order they were first set, so that a saved domain
// reads back in the order it was written. Lookups go through a hash index, so that reading a
// domain of many keys stays linear in its size.
class NSDictionary {
 public:
  using Entry = std::pair<NSString, PropertyList>;

  const PropertyList* objectForKey(const NSString& key) const;
  void setObject(PropertyList value, const NSString& key);
  void removeObjectForKey(const NSString& key);
  // Defined once PropertyList is complete: clang instantiates them where they stand.
  std::size_t count() const;
  std::vector<NSString> allKeys() const;

  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;

  friend bool operator==(const NSDictionary&, const NSDictionary&);

 private:
  std::vector<Entry> entries_;
  std::unordered_map<NSString, std::size_t> positions_;  // key -> index in entries_
};

class PropertyList {
 public:
  PropertyList(NSString value) : value_(std::move(value)) {}
  PropertyList(const char* value) : value_(NSString(value)) {}
  PropertyList(NSNumber value) : value_(value) {}
  PropertyList(NSDate value) : value_(value) {}
  PropertyList(NSData value) : value_(std::move(value)) {}
  PropertyList(NSArray value) : value_(std::move(value)) {}
  PropertyList(NSDictionary value) : value_(std::move(value)) {}

  // Each answers null when the value is of another type.
  const NSString* string() const { return std::get_if<NSString>(&value_); }
  const NSNumber* number() const { return std::get_if<NSNumber>(&value_); }
  const NSDate* date() const { return std::get_if<NSDate>(&value_); }
  const NSData* data() const { return std::get_if<NSData>(&value_); }
  const NSArray* array() const { return std::get_if<NSArray>(&value_); }
  const NSDictionary* dictionary() const { return std::get_if<NSDictionary>(&value_); }

  friend bool operator==(const PropertyList&, const PropertyList&) = default;

 private:
  std::variant<NSString, NSNumber, NSDate, NSData, NSArray, NSDictionary> value_;
};

inline std::size_t NSDictionary::count() const {
  return entries_.size();
}
inline std::vector<NSDictionary::Entry>::const_iterator NSDictionary::begin() const {
  return entries_.begin();
}
inline std::vector<NSDictionary::Entry>::const_iterator NSDictionary::end() const {
  return entries_.end();
}

// Reads a property list: the XML form of Info.plist files, string tables and defaults domains,
// or the binary form. Nothing when the text is not a property list, when it holds a uid, when it
// nests absurdly deep, or when it holds something the XML form cannot (a NUL character).
std::optional<PropertyList> NSPropertyListFromXML(std::string_view text);

// Writes a value as an XML property list that NSPropertyListFromXML reads back equal, keys in
// their order and reals exactly, as far as XML can hold it: strings are cut at a NUL character,
// dates at the second, and an unsigned integer above the signed range reads back negative.
std::string NSPropertyListToXML(const PropertyList& value);

// Writes a value as a file that NSPropertyListFromXML reads back equal in every case: the XML
// form when it holds the value exactly, the binary form otherwise.
std::string NSPropertyListToFileData(const PropertyList& value);
