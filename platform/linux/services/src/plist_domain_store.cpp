/*
 * Keeps preference domains as property-list files in one folder, one `<domain>.plist` per domain,
 * next to a hidden `.<domain>.lock` file that is locked with flock. Reading refuses files that are
 * not regular, empty or oversized files, and anything but a dictionary, and sorts each failure as
 * missing, inaccessible or unparsable. Writing follows symbolic links to the real target and
 * refuses to touch an inaccessible one. It moves an unparsable target aside, then writes a
 * temporary file with the target's mode, syncs it, renames it over the target and syncs the
 * folder. Both write overloads and remove work under the domain's lock: write(domain) and remove
 * take it themselves, and write(Lock) checks that the caller holds it.
 */
#include "tandrel/desktop/plist_domain_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

namespace tandrel::desktop {

namespace {

// A preference file this large is not ours; refuse it rather than allocate for it.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Owns one descriptor and closes it when destroyed; release() gives it up without closing, which
// is how lock() hands its descriptor to the Lock it returns.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string errnoText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

Error ioError(const std::string& what, const std::string& path, int err) {
  return Error{ErrorCode::io_failed, errnoText(what, path, err)};
}

Error invalidDomain(std::string_view domain) {
  return Error{ErrorCode::invalid_argument, "invalid domain name \"" + std::string(domain) + "\""};
}

// A domain becomes a file name inside the folder, so a slash could reach another folder and is
// refused; a leading dot is refused, which keeps out "." and ".." and names shaped like the hidden
// lock and temporary files. "a.b" passes, while ".a" and "a/b" fail.
bool validDomainName(std::string_view domain) {
  if (domain.empty() || domain.front() == '.') return false;
  for (char c : domain) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

// Used only in error messages. A value that is none of the five other kinds goes on to number(),
// so it is taken to be a number.
const char* typeName(const PropertyList& value) {
  if (value.string()) return "a string";
  if (value.date()) return "a date";
  if (value.data()) return "data";
  if (value.array()) return "an array";
  if (value.dictionary()) return "a dictionary";
  switch (value.number()->kind()) {
    case NSNumber::Kind::Integer:
    case NSNumber::Kind::UnsignedInteger:
      return "an integer";
    case NSNumber::Kind::Real:
      return "a real";
    case NSNumber::Kind::Boolean:
      return "a boolean";
  }
  return "a number";
}

// write may take fewer bytes than asked, so this loops until all are written. EINTR retries, and
// any other failure returns false with errno left for the caller's message.
bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The lock is a file of its own, ".com.x.lock" for domain "com.x". The plist is replaced by
// rename, and a flock on it would stay on the old file.
std::string lockPath(const std::filesystem::path& folder, std::string_view domain) {
  return (folder / ("." + std::string(domain) + ".lock")).string();
}

// Reads a domain file without ever blocking: special files are refused by their type before
// they are opened, and opened without waiting should one have taken the file's place since.
Result<NSDictionary> readFile(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return Error{ErrorCode::missing, "no file " + file};
    return Error{ErrorCode::inaccessible, errnoText("cannot stat", file, errno)};
  }
  if (!S_ISREG(st.st_mode)) {
    return Error{ErrorCode::inaccessible, file + " is not a regular file"};
  }
  // O_NONBLOCK keeps open from waiting on a FIFO put in the file's place after the stat, and
  // O_NOCTTY keeps a terminal from becoming the controlling terminal.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Error{ErrorCode::missing, "no file " + file};
    return Error{ErrorCode::inaccessible, errnoText("cannot open", file, errno)};
  }
  // Checks the file actually opened, which need not be the one stat looked at.
  if (::fstat(fd.get(), &st) != 0) {
    return Error{ErrorCode::inaccessible, errnoText("cannot stat", file, errno)};
  }
  if (!S_ISREG(st.st_mode)) {
    return Error{ErrorCode::inaccessible, file + " is not a regular file"};
  }
  // An empty file counts as unparsable, not missing, so a write sets it aside rather than
  // overwriting it.
  if (st.st_size == 0) return Error{ErrorCode::unparsable, file + " is empty"};
  if (st.st_size > kMaxFileSize) {
    return Error{ErrorCode::unparsable, file + " is too large"};
  }

  // Reads up to the size fstat reported. If the file shrank meanwhile, the read ends at zero and
  // resize keeps only what came in; growth past that size is not read.
  std::vector<char> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{ErrorCode::inaccessible, errnoText("cannot read", file, errno)};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);

  // Accepts binary lists as well, so a file converted with plistutil still reads.
  std::optional<PropertyList> value =
      NSPropertyListFromXML(std::string_view(bytes.data(), bytes.size()));
  if (!value) return Error{ErrorCode::unparsable, file + " is not a property list"};
  const NSDictionary* contents = value->dictionary();
  if (!contents) {
    return Error{ErrorCode::unparsable, file + " holds " + typeName(*value) + ", not a dictionary"};
  }
  return *contents;
}

// The file a write to `path` replaces: the final target of a chain of symbolic links, which
// need not exist yet. Fails for a loop of links.
Result<std::filesystem::path> writeTarget(std::filesystem::path path) {
  // Follows at most 40 links. One more is reported as ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A path that does not exist, or is not a link, ends the chain, so a dangling link answers its
    // target, which the rename will then create.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // A link's st_size is the length of its target, but some links report 0, so PATH_MAX is used
    // for them. The extra byte lets a buffer filled to the end show that the target was cut short.
    std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) {
      return ioError("cannot read link", path.string(), n < 0 ? errno : ENAMETOOLONG);
    }
    std::filesystem::path next(std::string(link.data(), static_cast<size_t>(n)));
    // A relative target is resolved against the link's own folder: a link /a/b pointing to c gives
    // /a/c.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return ioError("cannot follow", path.string(), ELOOP);
}

// Where an unparsable file is kept: beside it, named after it and the time it was set aside.
std::string setAsideName(const std::filesystem::path& file) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The stamp is the UTC time down to the second, 16 characters, well within the 32-byte buffer.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return file.string() + ".corrupt-" + stamp;
}

// Renames `file` to a name of its own that no other file has; answers the new path.
Result<std::string> setAside(const std::filesystem::path& file) {
  const std::string base = setAsideName(file);
  // Tries the base name, then base-2 up to base-99. RENAME_NOREPLACE makes the existence check and
  // the rename one step, so an existing file is never overwritten. EEXIST moves on to the next
  // name; any other error stops.
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      return name;
    }
    if (errno != EEXIST) return ioError("cannot set aside", file.string(), errno);
  }
  return Error{ErrorCode::io_failed,
               "cannot set aside " + file.string() + ": too many set aside already"};
}

// Temporary files of saves that were killed before their rename: `.NAME.XXXXXX` beside the
// file, regular and our own. Every save of the file holds the domain's lock from creating its
// temporary file to renaming it, so under the lock any such file is a dead save's.
void removeStaleTemporaries(const std::filesystem::path& folder, const std::string& name) {
  // For "d.plist" the prefix is ".d.plist.", and a candidate must add exactly six letters or
  // digits after it, the shape mkostemp gives to XXXXXX.
  const std::string prefix = "." + name + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string candidate = entry.path().filename().string();
    if (candidate.size() != prefix.size() + 6 || !candidate.starts_with(prefix)) continue;
    bool suffixOfMkstemp = true;
    for (char c : candidate.substr(prefix.size())) {
      suffixOfMkstemp = suffixOfMkstemp && std::isalnum(static_cast<unsigned char>(c));
    }
    struct stat st {};
    // lstat does not follow a link, so only a regular file owned by the effective user is
    // unlinked, never a link's target.
    if (!suffixOfMkstemp || ::lstat(entry.path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(entry.path().c_str());
  }
}

}  // namespace

// The source is left with -1, so its destructor closes nothing and the flock passes whole to the
// new owner.
PlistDomainStore::Lock::Lock(Lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      domain_(std::move(other.domain_)),
      folder_(std::move(other.folder_)) {}

PlistDomainStore::Lock& PlistDomainStore::Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);  // Closing the descriptor drops the flock.
    fd_ = std::exchange(other.fd_, -1);
    domain_ = std::move(other.domain_);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

// Closing releases the flock; the lock file itself stays on disk.
PlistDomainStore::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);
}

PlistDomainStore::PlistDomainStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

// With XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config/tandrel/preferences; with
// no HOME it gives /.config/tandrel/preferences.
std::filesystem::path PlistDomainStore::defaultFolder() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules say a relative value is to be ignored.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && home[0] ? home : "/") / ".config";
  }
  return base / "tandrel" / "preferences";
}

std::optional<std::filesystem::path> PlistDomainStore::pathFor(std::string_view domain) const {
  if (!validDomainName(domain)) return std::nullopt;
  return folder_ / (std::string(domain) + ".plist");
}

Result<NSDictionary> PlistDomainStore::read(std::string_view domain) const {
  const auto path = pathFor(domain);
  if (!path) return invalidDomain(domain);
  return readFile(path->string());
}

// Creates the folder first, since the lock file lives there. flock(LOCK_EX) waits until every
// other holder has released, retrying when a signal interrupts it, and the descriptor moves into
// the Lock only once it is locked.
Result<PlistDomainStore::Lock> PlistDomainStore::lock(std::string_view domain) const {
  if (!validDomainName(domain)) return invalidDomain(domain);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec)
    return Error{ErrorCode::io_failed, "cannot create " + folder_.string() + ": " + ec.message()};
  const std::string path = lockPath(folder_, domain);
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return ioError("cannot open", path, errno);
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return ioError("cannot lock", path, errno);
  Lock guard;
  guard.domain_ = std::string(domain);
  guard.folder_ = folder_.string();
  guard.fd_ = fd.release();
  return guard;
}

// The lock lasts only for this one write and is released when `held` goes out of scope.
Result<void> PlistDomainStore::write(std::string_view domain, const NSDictionary& contents,
                                     std::string* setAsidePath) const {
  const Result<Lock> held = lock(domain);
  if (!held) return held.error();
  return writeLocked(domain, contents, setAsidePath);
}

// A moved-from or empty Lock is refused. The folder is compared as text, so a lock from a store
// whose folder is spelled another way is refused too.
Result<void> PlistDomainStore::write(const Lock& held, const NSDictionary& contents,
                                     std::string* setAsidePath) const {
  if (!held) {
    return Error{ErrorCode::invalid_argument, "lock not held for \"" + held.domain() + "\""};
  }
  if (held.folder_ != folder_.string()) {
    return Error{ErrorCode::invalid_argument, "lock belongs to another store"};
  }
  return writeLocked(held.domain(), contents, setAsidePath);
}

Result<void> PlistDomainStore::writeLocked(std::string_view domain, const NSDictionary& contents,
                                           std::string* setAsidePath) const {
  const auto path = pathFor(domain);
  if (!path) return invalidDomain(domain);

  const Result<std::filesystem::path> target = writeTarget(*path);
  if (!target) return target.error();

  // What is there now decides whether it may be replaced.
  const Result<NSDictionary> current = readFile(target->string());
  // Holds a default code when the read succeeded. Only the failure kinds below are told apart.
  const ErrorCode state = current ? ErrorCode{} : current.error().code;
  if (!current && state == ErrorCode::inaccessible) {
    return Error{ErrorCode::inaccessible, "left as it is: " + current.error().message};
  }
  // A new file gets 0600. An existing one keeps its permission bits, setuid, setgid and sticky
  // included.
  mode_t mode = 0600;
  struct stat st {};
  const bool missing = !current && state == ErrorCode::missing;
  if (!missing && ::stat(target->c_str(), &st) == 0) mode = st.st_mode & 07777;
  // An unparsable target (empty, too large, not a property list or not a dictionary) is renamed
  // aside before anything is written, and its new path goes to setAsidePath when one is given.
  if (!current && state == ErrorCode::unparsable) {
    const Result<std::string> keptAt = setAside(*target);
    if (!keptAt) return keptAt.error();
    if (setAsidePath) *setAsidePath = *keptAt;
  }

  const std::string data = NSPropertyListToFileData(contents);
  // An empty serialisation is taken as failure, and the target is not replaced.
  if (data.empty()) {
    return Error{ErrorCode::invalid_argument,
                 "cannot serialise domain \"" + std::string(domain) + "\""};
  }

  // The temporary file sits in the target's own folder, so the rename stays on one filesystem and
  // replaces the target in a single step.
  const std::filesystem::path folder = target->parent_path();
  const std::string name = target->filename().string();
  removeStaleTemporaries(folder, name);
  std::string tempName = (folder / ("." + name + ".XXXXXX")).string();
  // mkostemp fills in the six X's of tempName in place, so from here tempName names the file
  // actually created.
  Fd fd(::mkostemp(tempName.data(), O_CLOEXEC));
  if (fd.get() < 0) return ioError("cannot create temporary file in", folder.string(), errno);

  // Until the rename succeeds the temporary file is ours to delete.
  struct Unlinker {
    std::string* name;
    ~Unlinker() {
      if (name) ::unlink(name->c_str());
    }
  } unlinker{&tempName};

  // fchmod is not affected by the umask, so the new file gets exactly the mode chosen above.
  if (::fchmod(fd.get(), mode) != 0) return ioError("cannot set the mode of", tempName, errno);
  if (!writeAll(fd.get(), data.data(), data.size())) {
    return ioError("cannot write", tempName, errno);
  }
  // Syncing before the rename keeps a crash from leaving the name on a file whose data never
  // reached disk.
  if (::fsync(fd.get()) != 0) return ioError("cannot sync", tempName, errno);
  // The descriptor is released first, so Fd does not close it a second time, and an error from
  // close is still reported.
  if (::close(fd.release()) != 0) return ioError("cannot close", tempName, errno);
  if (::rename(tempName.c_str(), target->c_str()) != 0) {
    return ioError("cannot replace", target->string(), errno);
  }
  unlinker.name = nullptr;

  // Without syncing the folder a crash could lose the rename itself.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // By now the new contents are in place, so an error here is reported even though the replacement
  // has been made.
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
    return ioError("cannot sync folder", folder.string(), errno);
  }
  return {};
}

// Unlinks the domain's path itself, a symbolic link included, not its target. The lock keeps this
// from interleaving with a write, and a file already gone counts as success.
Result<void> PlistDomainStore::remove(std::string_view domain) const {
  const auto path = pathFor(domain);
  if (!path) return invalidDomain(domain);
  const Result<Lock> held = lock(domain);
  if (!held) return held.error();
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return ioError("cannot remove", path->string(), errno);
  }
  return {};
}

}  // namespace tandrel::desktop
