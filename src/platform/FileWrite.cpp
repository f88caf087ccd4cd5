// Zelmora - network traffic monitor. The write path of the settings and the usage totals.
#include "platform/FileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/FileUtils.h"
#include "platform/FileWriteSeam.h"
#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

[[nodiscard]] TFileWriteSeam& Seam() {
  static TFileWriteSeam seam;
  return seam;
}

// A file we create: readable by everyone, writable by its owner (less the umask).
constexpr mode_t kNewFileMode = 0644;

// Tries at a free temporary name (see TempStem).
constexpr int kTempNameTries = 100;

// Symbolic links followed from the path to the file, as many as the kernel follows in one path
// lookup (its ELOOP limit); the text of one link, PATH_MAX bytes at most.
constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxLinkText = 4096;

// One write() moves at most this many bytes (16 KiB; the files are far smaller).
constexpr std::size_t kChunk = 16384;

// The path goes to the system as a C string: a NUL byte in it would name another file, so
// such a path names none.
[[nodiscard]] bool IsUsablePath(const std::string& path) noexcept {
  return !path.empty() && path.find('\0') == std::string::npos;
}

[[nodiscard]] FileWriteResult Failed(int error, std::string path) {
  return {error != 0 ? error : EIO, std::move(path)};
}

// Temporary names: the target's name, ".tmp-", the writer's process id, "-" and a counter.
// A name that is taken belongs to an earlier process with the same id; a few tries get past
// any number of those in practice.
[[nodiscard]] std::string TempStem(const std::string& target, pid_t pid) {
  return target + ".tmp-" + std::to_string(pid) + "-";
}

// The file a path names once its symbolic links are followed, so that a write changes that
// file and the link stays a link (settings kept under version control and linked into
// place). The last link may point to a file that is not there yet: the write makes it.
// Empty after more than kMaxLinks links (a loop) or a link that cannot be read.
[[nodiscard]] std::string FollowLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(kMaxLinkText, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : ExtractFilePath(path) + target;
  }
  return {};
}

// The process id in the rest of a temporary name, "<pid>-<counter>"; 0 for any other text.
[[nodiscard]] pid_t WriterOf(std::string_view rest) noexcept {
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos ||
      rest.find_first_not_of("0123456789", dash + 1) != std::string_view::npos ||
      dash + 1 == rest.size()) {
    return 0;
  }
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
  return error == std::errc() && end == rest.data() + dash ? pid : 0;
}

// Removes what writes of processes that no longer run left beside target: a write that was
// killed between naming its temporary file and renaming it. Files of running processes (our
// own included) are theirs and stay.
void RemoveLeftovers(const std::string& target) {
  std::string folder = ExtractFilePath(target);
  const std::string prefix = target.substr(folder.size()) + ".tmp-";
  if (folder.empty()) folder = ".";
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const pid_t pid = WriterOf(name.substr(prefix.size()));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    (void)::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

// The new content of a file on its way to the disk: written, flushed, then put in place of
// the old file by rename(), so that a reader sees the old file or the new one, never a part.
// The file is made unnamed (O_TMPFILE) and given its temporary name only just before the
// rename, so a write killed on the way leaves nothing behind; where the file system has no
// unnamed files it is made under its temporary name at once and removed on every path out.
// Each step gives 0 or the errno value of its failure.
class TTempFile {
 public:
  TTempFile(const std::string& target, mode_t mode) : FTarget(target) {
    std::string folder = ExtractFilePath(target);
    if (folder.empty()) folder = ".";
    if (!Seam().NamedTemporaryFiles) {
      FFd = TFd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (FFd.Valid()) return;
      FError = errno;
      // EISDIR and EOPNOTSUPP: a kernel or file system without O_TMPFILE.
      if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) return;
    }
    static std::atomic<unsigned> counter{0};
    const std::string stem = TempStem(target, ::getpid());
    for (int tryNo = 0; tryNo < kTempNameTries; ++tryNo) {
      std::string path = stem + std::to_string(counter++);
      FFd = TFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (FFd.Valid()) {
        FPath = std::move(path);
        return;
      }
      FError = errno;
      if (errno != EEXIST) return;
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }

  // 0 when the file is open.
  [[nodiscard]] int OpenError() const noexcept { return FFd.Valid() ? 0 : FError; }

  // The mode, owner and group of the file it replaces. Only root may give a file to another
  // owner, so that part is best effort: a file the user may write stays writable for them.
  [[nodiscard]] int Take(const struct stat& old) noexcept {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)::fchown(FFd.Get(), old.st_uid, old.st_gid);
    }
    return ::fchmod(FFd.Get(), old.st_mode & 07777) == 0 ? 0 : errno;
  }

  [[nodiscard]] int Write(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
      const ssize_t put = ::write(FFd.Get(), bytes.data(), std::min(bytes.size(), kChunk));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      if (put == 0) return EIO;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
  }

  // Flushes the bytes to the disk, names the file if it has no name yet, and renames it over
  // the target. Only a file that got to the disk whole may replace the old one.
  [[nodiscard]] int Commit() {
    if (::fsync(FFd.Get()) != 0) return errno;
    if (FPath.empty()) {
      if (const int error = GiveName(); error != 0) return error;
    }
    if (::close(FFd.Release()) != 0) return errno;
    if (Seam().BeforeRename) Seam().BeforeRename();
    if (::rename(FPath.c_str(), FTarget.c_str()) != 0) return errno;
    FPath.clear();
    return 0;
  }

 private:
  // Links the unnamed file into its folder under a temporary name. Through /proc/self/fd
  // for everyone; where /proc is missing, AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
  [[nodiscard]] int GiveName() {
    static std::atomic<unsigned> counter{0};
    const std::string stem = TempStem(FTarget, ::getpid());
    const std::string self = "/proc/self/fd/" + std::to_string(FFd.Get());
    for (int tryNo = 0; tryNo < kTempNameTries; ++tryNo) {
      std::string path = stem + std::to_string(counter++);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT &&
           ::linkat(FFd.Get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)) {
        FPath = std::move(path);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  std::string FTarget;
  std::string FPath;  // the temporary name once it has one; empty when nothing is to remove
  TFd FFd;
  int FError = 0;
};

// Flushes the folder's entry list so that the rename itself survives a power cut. The new
// file is whole either way, so a failure here does not fail the write.
void SyncFolder(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  if (folder.empty()) folder = ".";
  const TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) (void)::fsync(fd.Get());
}

[[nodiscard]] FileWriteResult Write(const std::string& path, std::string_view contents) {
  if (!IsUsablePath(path)) return Failed(EINVAL, path);
  const std::string target = FollowLinks(path);
  if (target.empty()) return Failed(ELOOP, path);
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return Failed(errno, target);
  // Only a regular file is replaced: something else there (a folder, a FIFO) is not ours.
  if (exists && !S_ISREG(old.st_mode))
    return Failed(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, target);
  // Nor one that the user may not write (write-protected, or another user's): replacing it
  // needs only the folder's permission, and would undo that protection.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failed(errno, target);
  }
  RemoveLeftovers(target);
  TTempFile temp(target, kNewFileMode);
  if (const int error = temp.OpenError(); error != 0) return Failed(error, target);
  if (exists) {
    if (const int error = temp.Take(old); error != 0) return Failed(error, target);
  }
  if (const int error = temp.Write(contents); error != 0) return Failed(error, target);
  if (const int error = temp.Commit(); error != 0) return Failed(error, target);
  SyncFolder(target);
  return {0, path};
}

}  // namespace

void SetFileWriteSeam(TFileWriteSeam seam) { Seam() = std::move(seam); }

std::string FileWriteResult::Reason() const {
  if (Ok()) return "Written: " + FileNameText(path);
  const char* text = ::strerrordesc_np(error);
  return std::string(text != nullptr ? text : "Error " + std::to_string(error)) + ": " +
         FileNameText(path);
}

FileWriteResult WriteFileContents(const std::string& path, std::string_view contents) noexcept {
  try {
    return Write(path, contents);
  } catch (...) {  // only std::bad_alloc can come
    return {ENOMEM, {}};
  }
}

}  // namespace zelmora
