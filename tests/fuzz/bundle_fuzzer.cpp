// Bundle folders with any Info.plist, string table and interface description, read the way the
// daemon and the preferences host read them. Input: the three files' bytes, split at NUL bytes.
#include <Foundation/NSBundle.h>
#include <Foundation/NSObject.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The bundle lives in memory-backed storage where there is some (the fuzzer rewrites three files
// for every input), and goes when the fuzzer exits.
class BundleFolder {
 public:
  BundleFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    root_ = base / ("tandrel-bundle-fuzzer-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "Fuzzed.app" / "Contents" / "Resources");
  }
  ~BundleFolder() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  std::filesystem::path app() const { return root_ / "Fuzzed.app"; }

 private:
  std::filesystem::path root_;
};

const std::filesystem::path& Folder() {
  static const BundleFolder folder;
  static const std::filesystem::path app = folder.app();
  return app;
}

void Write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> files;
  while (files.size() < 2) {
    std::size_t end = input.find('\0');
    if (end == std::string_view::npos) break;
    files.push_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  files.push_back(input);
  files.resize(3);

  const std::filesystem::path& folder = Folder();
  Write(folder / "Contents" / "Info.plist", files[0]);
  Write(folder / "Contents" / "Resources" / "Localizable.strings", files[1]);
  Write(folder / "Contents" / "Resources" / "MainMenu.plist", files[2]);

  std::unique_ptr<NSBundle> bundle = NSBundle::bundleWithPath(folder.string());
  if (!bundle) return 0;
  // What NSApplicationMain and the preferences host look up.
  for (const char* key : {"CFBundleIdentifier", "CFBundleExecutable", "NSPrincipalClass",
                          "CFBundleShortVersionString", "NSPrefPaneIconLabel", "CFBundleName"}) {
    (void)bundle->stringForInfoDictionaryKey(key);
  }
  std::string nib = bundle->stringForInfoDictionaryKey("NSMainNibFile");
  const NSDictionary* interface = nib.empty() ? nullptr : bundle->propertyListResource(nib);
  const PropertyList* delegate = interface ? interface->objectForKey("delegate") : nullptr;
  if (delegate && delegate->string()) (void)NSCreateInstanceOfClassNamed(*delegate->string());
  // What the pane looks up.
  for (const char* key :
       {"DaemonLaunchErrorSheet.Title", "Update.Installed.Message", "CorvantixDotComUrl"}) {
    (void)bundle->localizedStringForKey(key, "", "Localizable");
  }
  return 0;
}
