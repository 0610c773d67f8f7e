// Preference domains kept as one XML property list per domain in the user's config folder.
//
// Writers replace a file atomically (temporary file in the same folder, fsync, rename,
// fsync of the folder) while holding an flock on the domain's lock file, so a reader
// sees either the old or the new file and never a partial one. Readers take no lock
// and never write.
//
// A domain file may be another program's, or edited by hand. A symbolic link is written
// through: its target is replaced and the link stays; the file's mode stays too. A file that
// is there but is not a property list holding a dictionary is never overwritten in place: the
// writer renames it to NAME.plist.corrupt-<UTC time> first. One that cannot be opened or is
// not a regular file (no permission, a FIFO, a device, a folder) is left alone and the write
// refused. Reading never blocks on such a file and never reads more than 16 MB.
#pragma once

#include <Foundation/NSPropertyList.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tandrel/desktop/error.h"

namespace tandrel::desktop {

class PlistDomainStore {
 public:
  // Exclusive hold on one domain across a read-modify-write. Moves, never copies;
  // the lock is released when the guard is destroyed.
  class Lock {
   public:
    Lock() = default;
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();

    // False only for a lock moved from or made empty.
    bool held() const { return fd_ >= 0; }
    explicit operator bool() const { return held(); }
    const std::string& domain() const { return domain_; }

   private:
    friend class PlistDomainStore;
    int fd_ = -1;
    std::string domain_;
    std::string folder_;
  };

  // Domains live directly in `folder`, which is created on the first write.
  explicit PlistDomainStore(std::filesystem::path folder);

  // $XDG_CONFIG_HOME/tandrel/preferences, or ~/.config/tandrel/preferences when unset.
  static std::filesystem::path defaultFolder();

  const std::filesystem::path& folder() const { return folder_; }
  // Empty when the name could not be a file name (empty, '/', leading '.', NUL).
  std::optional<std::filesystem::path> pathFor(std::string_view domain) const;

  // The domain, or why there is none: missing (no file, or a link to nothing), unparsable (a
  // regular file, but empty, too large or not a dictionary property list), inaccessible
  // (cannot be opened, or not a regular file) or invalid_argument (not a domain name). The
  // message is ready for a log line.
  Result<NSDictionary> read(std::string_view domain) const;

  // Takes the domain's lock for the duration of the write. When an unparsable file had to be
  // set aside first, `setAsidePath` (if given) receives where it is now. A file that is
  // inaccessible fails the write with that code and is left as it is.
  Result<void> write(std::string_view domain, const NSDictionary& contents,
                     std::string* setAsidePath = nullptr) const;
  // For a caller that already holds `held` (from lock()) for this store.
  Result<void> write(const Lock& held, const NSDictionary& contents,
                     std::string* setAsidePath = nullptr) const;

  // Deletes the domain's file under its lock; a missing file is not an error.
  Result<void> remove(std::string_view domain) const;

  // Blocks until the exclusive lock on `domain` is held.
  Result<Lock> lock(std::string_view domain) const;

 private:
  Result<void> writeLocked(std::string_view domain, const NSDictionary& contents,
                           std::string* setAsidePath) const;

  std::filesystem::path folder_;
};

}  // namespace tandrel::desktop
