// A bundle: a folder with an Info dictionary, resources and the program or plug-in.
#pragma once

#include <Foundation/NSPropertyList.h>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

// The user's languages for a program's texts, most wanted first, from the environment as gettext
// reads it: the locale is the first set of LC_ALL, LC_MESSAGES and LANG; unless it is C or POSIX,
// LANGUAGE (a colon-separated list) comes before it. Each entry gives its region form, then its
// language ("de_AT.UTF-8@euro": "de_AT", "de"). English ends the list: it is the texts' own
// language. `get` reads one variable (null when unset).
std::vector<std::string> NSPreferredLanguagesFromEnvironment(
    const std::function<const char*(const char*)>& get);
// The same, for the running process.
std::vector<std::string> NSPreferredLanguages();

class NSBundle {
 public:
  NSBundle(NSString bundlePath, NSDictionary infoDictionary,
           std::map<NSString, NSDictionary> propertyListResources = {})
      : bundlePath_(std::move(bundlePath)),
        infoDictionary_(std::move(infoDictionary)),
        resources_(std::move(propertyListResources)) {}
  // A copy is a bundle of its own: classes loaded from the original stay the original's.
  NSBundle(const NSBundle& other)
      : bundlePath_(other.bundlePath_),
        infoDictionary_(other.infoDictionary_),
        resources_(other.resources_),
        localizations_(other.localizations_) {}
  NSBundle& operator=(const NSBundle& other) {
    bundlePath_ = other.bundlePath_;
    infoDictionary_ = other.infoDictionary_;
    resources_ = other.resources_;
    localizations_ = other.localizations_;
    return *this;
  }
  ~NSBundle();

  // The bundle of the running program.
  static NSBundle* mainBundle();
  // A bundle read from a folder: "Contents/Info.plist", and every property list and string table
  // (".plist", ".strings" in the XML property-list format) in "Contents/Resources", by name
  // without its extension. Nothing when the folder holds no readable Info dictionary. The string
  // tables of "Contents/Resources/<language>.lproj" translate those of "Contents/Resources" for
  // the user's languages (NSPreferredLanguages()), or for `languages`, most wanted first.
  static std::unique_ptr<NSBundle> bundleWithPath(const NSString& path);
  static std::unique_ptr<NSBundle> bundleWithPath(const NSString& path,
                                                  const std::vector<std::string>& languages);

  // The bundle whose code holds the class: the one a host named when it loaded the class, or
  // the main bundle for the program's own classes.
  static NSBundle* bundleForClass(const std::type_info& type);
  // For hosts that load plug-ins: the class's code came from `bundle`, for as long as it lives.
  static void addLoadedClass(const std::type_info& type, NSBundle* bundle);

  const NSString& bundlePath() const { return bundlePath_; }
  NSString resourcePath() const { return bundlePath_ + "/Contents/Resources"; }
  const NSDictionary& infoDictionary() const { return infoDictionary_; }
  const PropertyList* objectForInfoDictionaryKey(const NSString& key) const {
    return infoDictionary_.objectForKey(key);
  }
  // The string under `key`; empty when there is none or the value is not a string.
  NSString stringForInfoDictionaryKey(const NSString& key) const {
    const PropertyList* value = objectForInfoDictionaryKey(key);
    return value != nullptr && value->string() != nullptr ? *value->string() : NSString();
  }
  // A property list in the resources folder, by name without its extension.
  const NSDictionary* propertyListResource(const NSString& name) const {
    auto found = resources_.find(name);
    return found == resources_.end() ? nullptr : &found->second;
  }
  // The languages whose translations this bundle uses, most wanted first.
  std::vector<NSString> preferredLocalizations() const;
  // The text under `key` in the string table `table` ("Localizable" when empty): the first
  // translation that has it, else the table's own text; `value` when no table has the key as a
  // string.
  NSString localizedStringForKey(const NSString& key, const NSString& value,
                                 const NSString& table) const;

 private:
  NSString bundlePath_;
  NSDictionary infoDictionary_;
  std::map<NSString, NSDictionary> resources_;
  // Per language, most wanted first: its string tables by name.
  std::vector<std::pair<NSString, std::map<NSString, NSDictionary>>> localizations_;
};
