/*
 * Loads a bundle folder: Contents/Info.plist must read as a dictionary, and every property list in
 * Contents/Resources, plus those in one "<language>.lproj" folder per preferred language, becomes
 * a named string table. The preferred languages come from the locale environment variables.
 * localizedStringForKey searches the localized tables in preference order, then the unlocalized
 * ones, then falls back to the caller's default. A process-wide map also records which bundle each
 * class was loaded from; a bundle removes its own entries when destroyed.
 */
#include <Foundation/NSBundle.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <typeindex>

namespace {

// Built on first use as a function-local static, so registrations made during static
// initialization find it already constructed.
std::map<std::type_index, NSBundle*>& LoadedClasses() {
  static std::map<std::type_index, NSBundle*> classes;
  return classes;
}

// No Info dictionary or strings table comes near this; a larger file is not one.
constexpr off_t kMaxResourceSize = 4 * 1024 * 1024;

// The bytes of a regular file of sensible size. A FIFO, device or folder in a bundle is refused
// by its type, before it is opened, and opened without waiting should one have taken the
// file's place since.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file) {
  struct stat st {};
  // The type is checked before opening, so a FIFO or device is never opened at all.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } opened{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  // The type is checked again on the open descriptor because the path may have been replaced since
  // the stat; a file over 4 MiB is refused here.
  if (opened.fd < 0 || ::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxResourceSize) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // Reads until the size from fstat is reached; EINTR is retried, while end of file or another
  // error stops the loop with the bytes read so far.
  while (got < bytes.size()) {
    const ssize_t n = ::read(opened.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // If the file shrank after fstat, only the bytes actually read are kept.
  bytes.resize(got);
  return bytes;
}

// Nothing when the file cannot be read, does not parse as XML or binary, or its root is not a
// dictionary.
std::optional<NSDictionary> ReadDictionary(const std::filesystem::path& file) {
  std::optional<std::string> text = ReadRegularFile(file);
  if (!text) return std::nullopt;
  std::optional<PropertyList> list = NSPropertyListFromXML(*text);
  if (!list || list->dictionary() == nullptr) return std::nullopt;
  return *list->dictionary();
}

// Every ".plist" and ".strings" property list of a folder, by name without its extension.
std::map<NSString, NSDictionary> ReadTables(const std::filesystem::path& folder) {
  std::map<NSString, NSDictionary> tables;
  std::error_code error;
  // The error_code form does not throw: a missing Resources folder yields an empty map.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".plist" && extension != ".strings") continue;
    if (std::optional<NSDictionary> table = ReadDictionary(entry.path())) {
      // emplace keeps the first list read for a stem, so with both "Main.plist" and "Main.strings"
      // the winner depends on directory order.
      tables.emplace(entry.path().stem().string(), std::move(*table));
    }
  }
  return tables;
}

bool IsPlainLocale(std::string_view locale) {
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// "de_AT.UTF-8@euro" -> "de_AT", "de"
void AddLanguage(std::string entry, std::vector<std::string>& languages) {
  entry = entry.substr(0, entry.find_first_of(".@"));
  if (entry.empty() || IsPlainLocale(entry)) return;
  // For "de_AT" this adds "de_AT" then "de"; for plain "de" both forms are "de", and the duplicate
  // check adds it once.
  std::string language = entry.substr(0, entry.find('_'));
  for (const std::string& form : {entry, language}) {
    if (std::find(languages.begin(), languages.end(), form) == languages.end()) {
      languages.push_back(form);
    }
  }
}

// The bundle's folder as an absolute path without "." or ".." parts or a trailing slash: paths
// made from it (the daemon's, for the login list) must mean the same from any folder.
std::filesystem::path FullPath(const NSString& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error).lexically_normal();
  if (error) full = std::filesystem::path(path).lexically_normal();
  // lexically_normal leaves "/a/b/" with an empty filename, and this turns it into "/a/b"; the
  // root "/" is kept as it is.
  if (!full.has_filename() && full.has_parent_path() && full != full.root_path()) {
    full = full.parent_path();
  }
  return full;
}

}  // namespace

std::vector<std::string> NSPreferredLanguagesFromEnvironment(
    const std::function<const char*(const char*)>& get) {
  auto variable = [&get](const char* name) {
    const char* value = get(name);
    return std::string(value ? value : "");
  };
  std::string locale;
  // The first non-empty of these decides; when none is set, or it is "C" or "POSIX", no languages
  // are returned even if LANGUAGE is set.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = variable(name);
    if (!locale.empty()) break;
  }
  std::vector<std::string> languages;
  if (locale.empty() || IsPlainLocale(locale)) return languages;
  std::vector<std::string> entries;
  // Split without streams: they would bring the runtime's locale code into the daemon.
  const std::string list = variable("LANGUAGE");
  // Splits on ':'; "fr:de" gives "fr" and "de", while an empty or doubled separator gives empty
  // entries that AddLanguage ignores.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  // The locale itself comes last, after every LANGUAGE entry.
  entries.push_back(locale);
  for (const std::string& entry : entries) {
    // Stops at the first English entry: with LANGUAGE="fr:en:de" and LANG=de_DE only "fr" is
    // returned.
    if (entry == "en" || entry.starts_with("en_") || entry.starts_with("en.")) break;
    AddLanguage(entry, languages);
  }
  return languages;
}

std::vector<std::string> NSPreferredLanguages() {
  return NSPreferredLanguagesFromEnvironment([](const char* name) { return std::getenv(name); });
}

NSBundle::~NSBundle() {
  // Drops every class registered to this bundle, so bundleForClass never returns it once it is
  // destroyed.
  std::erase_if(LoadedClasses(), [this](const auto& entry) { return entry.second == this; });
}

std::unique_ptr<NSBundle> NSBundle::bundleWithPath(const NSString& path) {
  return bundleWithPath(path, NSPreferredLanguages());
}

std::unique_ptr<NSBundle> NSBundle::bundleWithPath(const NSString& path,
                                                   const std::vector<std::string>& languages) {
  std::filesystem::path folder = FullPath(path);
  std::filesystem::path contents = folder / "Contents";
  std::optional<NSDictionary> info = ReadDictionary(contents / "Info.plist");
  // Without a readable Info.plist the folder is not a bundle.
  if (!info) return nullptr;
  auto bundle = std::make_unique<NSBundle>(folder.string(), std::move(*info),
                                           ReadTables(contents / "Resources"));
  for (const std::string& language : languages) {
    std::filesystem::path lproj = contents / "Resources" / (language + ".lproj");
    std::error_code error;
    // Only languages with an existing .lproj folder are kept, in the caller's order, which is what
    // preferredLocalizations reports.
    if (!std::filesystem::is_directory(lproj, error)) continue;
    bundle->localizations_.emplace_back(language, ReadTables(lproj));
  }
  return bundle;
}

std::vector<NSString> NSBundle::preferredLocalizations() const {
  std::vector<NSString> languages;
  for (const auto& [language, tables] : localizations_) languages.push_back(language);
  return languages;
}

NSBundle* NSBundle::bundleForClass(const std::type_info& type) {
  auto found = LoadedClasses().find(type);
  // A type that was never registered belongs to the main bundle.
  return found == LoadedClasses().end() ? mainBundle() : found->second;
}

void NSBundle::addLoadedClass(const std::type_info& type, NSBundle* bundle) {
  // Registering a type again replaces its bundle.
  LoadedClasses()[type] = bundle;
}

NSString NSBundle::localizedStringForKey(const NSString& key, const NSString& value,
                                         const NSString& table) const {
  NSString name = table.empty() ? NSString("Localizable") : table;
  auto lookUp = [&key, &name](const std::map<NSString, NSDictionary>& tables) -> const NSString* {
    auto strings = tables.find(name);
    if (strings == tables.end()) return nullptr;
    const PropertyList* text = strings->second.objectForKey(key);
    return text ? text->string() : nullptr;
  };
  // A key whose value is missing or is not a string is passed over, and the search goes on to the
  // next language, then to Resources, then to `value`.
  for (const auto& [language, tables] : localizations_) {
    if (const NSString* text = lookUp(tables)) return *text;
  }
  const NSString* text = lookUp(resources_);
  return text ? *text : value;
}
