#include <Foundation/NSBundle.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <typeindex>

namespace {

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
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } opened{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (opened.fd < 0 || ::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxResourceSize) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(opened.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<NSDictionary> ReadDictionary(const std::filesystem::path& file) {
  std::optional<std::string> text = ReadRegularFile(file);
  if (!text) return std::nullopt;
  std::optional<PropertyList> list = NSPropertyListFromXML(*text);
  if (!list || list->dictionary() == nullptr) return std::nullopt;
  return *list->dictionary();
}

}  // namespace

NSBundle::~NSBundle() {
  std::erase_if(LoadedClasses(), [this](const auto& entry) { return entry.second == this; });
}

std::unique_ptr<NSBundle> NSBundle::bundleWithPath(const NSString& path) {
  std::filesystem::path contents = std::filesystem::path(path) / "Contents";
  std::optional<NSDictionary> info = ReadDictionary(contents / "Info.plist");
  if (!info) return nullptr;
  std::map<NSString, NSDictionary> resources;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(contents / "Resources", error)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".plist" && extension != ".strings") continue;
    if (std::optional<NSDictionary> resource = ReadDictionary(entry.path())) {
      resources.emplace(entry.path().stem().string(), std::move(*resource));
    }
  }
  return std::make_unique<NSBundle>(path, std::move(*info), std::move(resources));
}

NSBundle* NSBundle::bundleForClass(const std::type_info& type) {
  auto found = LoadedClasses().find(type);
  return found == LoadedClasses().end() ? mainBundle() : found->second;
}

void NSBundle::addLoadedClass(const std::type_info& type, NSBundle* bundle) {
  LoadedClasses()[type] = bundle;
}

NSString NSBundle::localizedStringForKey(const NSString& key, const NSString& value,
                                         const NSString& table) const {
  const NSDictionary* strings = propertyListResource(table.empty() ? "Localizable" : table);
  const PropertyList* text = strings ? strings->objectForKey(key) : nullptr;
  return text && text->string() ? *text->string() : value;
}
