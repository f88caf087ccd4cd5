// Zelmora - network traffic monitor. The read and write path of the settings and the usage
// totals.
//
// The path is walked one component at a time on file descriptors, the way systemd's chase()
// does, so that the folder that was checked is the folder that gets the file; every later
// step works on that folder's descriptor (openat, linkat, renameat), never on the path again.
// A read walks the same way, so it follows no link that a write would refuse.
#include "platform/FileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/FileReadSeam.h"
#include "platform/FileUtils.h"
#include "platform/FileWriteSeam.h"
#include "platform/Language.h"
#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

[[nodiscard]] TFileWriteSeam& Seam() {
  static TFileWriteSeam seam;
  return seam;
}

[[nodiscard]] TFileReadSeam& ReadSeam() {
  static TFileReadSeam seam;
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

// One read() or write() moves at most this many bytes (16 KiB; most files are far smaller).
constexpr std::size_t kChunk = 16384;

// The extended attribute that holds a file's access ACL in the kernel's own binary form. Copied
// as bytes, it needs no ACL library.
constexpr const char* kAclName = "system.posix_acl_access";

[[nodiscard]] TFileWriteResult Failed(int error, std::string path) {
  return {error != 0 ? error : EIO, std::move(path)};
}

// The outcome of a step that gives 0 or an errno value, about path.
[[nodiscard]] TFileWriteResult Outcome(int error, std::string path) {
  return {error, std::move(path)};
}

// ---- The path ------------------------------------------------------------------------

// The folder that holds (or gets) the file, open, and the file's name in it.
struct TTarget {
  TFd Folder;         // O_PATH
  std::string Name;   // one component, no "/"
  std::string Shown;  // the file's path as it was walked, for errors
};

// Whether a write follows a symbolic link of this owner. Root follows root's links only: any
// other user's link could lead root to a file of root's choosing. Everyone else follows their
// own links and root's (/bin, /home on a system that moved them), but not a link that a third
// user planted, e.g. in a shared sticky folder such as /tmp.
[[nodiscard]] bool MayFollow(uid_t linkOwner, uid_t me) noexcept {
  return linkOwner == 0 || (me != 0 && linkOwner == me);
}

// 0 when this writer may make, write or rename a file or folder in the open folder; else
// EACCES, or fstat's error. Root makes nothing in another user's folder (sudo -E with the
// user's HOME): that user could swap or link it to where root's file would do harm, and could
// neither change nor remove what root left there.
[[nodiscard]] int MayPutInto(int folder) noexcept {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return errno;
  return ::geteuid() != 0 || info.st_uid == 0 ? 0 : EACCES;
}

// The text of the link fd (O_PATH | O_NOFOLLOW) stands for: the very link that was checked.
[[nodiscard]] int LinkText(int fd, std::string& text) {
  text.assign(kMaxLinkText, '\0');
  const ssize_t length = ::readlinkat(fd, "", text.data(), text.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) >= text.size()) return ENAMETOOLONG;
  if (length == 0) return ENOENT;
  text.resize(static_cast<std::size_t>(length));
  return 0;
}

// A walked folder as errors name it: without its "/" at the end ("/" itself stays).
[[nodiscard]] std::string FolderText(std::string walked) {
  if (walked.empty()) return ".";
  if (walked.size() > 1 && walked.back() == '/') walked.pop_back();
  return walked;
}

// Opens the folder a walk of path starts from ("/", or the working folder for a relative
// path) and gives its text as errors show it, with its "/" at the end.
[[nodiscard]] int StartWalk(const std::string& path, TFd& folder, std::string& walked) {
  const bool absolute = path.front() == '/';
  TFd opened(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened.Valid()) return errno;
  folder = std::move(opened);
  walked = absolute ? "/" : "";
  return 0;
}

// Makes the folder name in folder, unless the writer may put nothing there (MayPutInto). One
// that another writer made in the meantime is as good.
[[nodiscard]] int MakeFolder(int folder, const std::string& name, mode_t mode) {
  if (const int error = MayPutInto(folder); error != 0) return error;
  if (::mkdirat(folder, name.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// What a walk is for: the folder of a file (the last component is the file, which may be
// missing), or a folder whose every missing component is made with MakeFolder.
struct TWalkFor {
  bool Folders = false;
  mode_t Mode = 0;            // of the folders made
  bool KeepLastLink = false;  // a file's last component names the link itself, not its target
};

// The one walk of the program's paths, for reads, writes and the folders they need: one
// component at a time on descriptors, following the links on the way (the last component
// too) that MayFollow allows. For a file, a last link may point to a file that is not there
// yet: the write makes it. The error names the component where the walk stopped.
[[nodiscard]] TFileWriteResult Walk(const std::string& path, TWalkFor purpose, TTarget& target) {
  if (path.empty() || path.find('\0') != std::string::npos) return Failed(EINVAL, path);
  const uid_t me = ::geteuid();
  TFd folder;
  std::string walked;  // the folder's path as walked, with its "/" at the end
  if (const int error = StartWalk(path, folder, walked); error != 0) return Failed(error, path);
  std::string todo = path;
  int links = 0;
  for (;;) {
    const std::size_t begin = todo.find_first_not_of('/');
    // A path that ends in "/" (or is one) names a folder, never a file.
    if (begin == std::string::npos) {
      if (!purpose.Folders) return Failed(EISDIR, path);
      break;
    }
    const std::size_t end = std::min(todo.find('/', begin), todo.size());
    const std::string name = todo.substr(begin, end - begin);
    todo.erase(0, end);
    const bool lastOfFile = todo.empty() && !purpose.Folders;
    const std::string shown = walked + name;
    if (name == "." || name == "..") {
      if (lastOfFile) return Failed(EISDIR, shown);
      if (name == "..") {
        TFd parent(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.Valid()) return Failed(errno, shown);
        folder = std::move(parent);
      }
      walked = shown + "/";
      continue;
    }
    TFd next(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() && errno == ENOENT && lastOfFile) {
      target.Name = name;
      break;
    }
    if (!next.Valid() && errno == ENOENT && purpose.Folders) {
      if (const int error = MakeFolder(folder.Get(), name, purpose.Mode); error != 0)
        return Failed(error, shown);
      next = TFd(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next.Valid()) return Failed(errno, shown);
    struct stat info {};
    if (::fstat(next.Get(), &info) != 0) return Failed(errno, shown);
    if (S_ISLNK(info.st_mode) && !(lastOfFile && purpose.KeepLastLink)) {
      if (++links > kMaxLinks) return Failed(ELOOP, shown);
      if (!MayFollow(info.st_uid, me)) return Failed(EACCES, shown);
      std::string text;
      if (const int error = LinkText(next.Get(), text); error != 0) return Failed(error, shown);
      todo.insert(0, text);
      if (text.front() == '/') {
        if (const int error = StartWalk(text, folder, walked); error != 0)
          return Failed(error, text);
      }
      continue;
    }
    if (lastOfFile) {
      target.Name = name;
      break;
    }
    if (!S_ISDIR(info.st_mode)) return Failed(ENOTDIR, shown);
    folder = std::move(next);
    walked = shown + "/";
  }
  target.Folder = std::move(folder);
  return {0, purpose.Folders ? path : walked};
}

// Walks path to the folder of the file (Walk).
[[nodiscard]] TFileWriteResult Resolve(const std::string& path, TTarget& target) {
  return Walk(path, {}, target);
}

// Walks path, every component a folder, and makes each missing one on the way. A link is
// followed as MayFollow allows, also one whose target is missing: that target is made.
[[nodiscard]] TFileWriteResult MakeFoldersOn(const std::string& path, mode_t mode) {
  TTarget reached;
  return Walk(path, {true, mode}, reached);
}

// Renames the name that path ends in to newName in the same folder, never over a name that
// is taken (EEXIST). RENAME_NOREPLACE where the file system has it; else a second link and the
// removal of the first, which no more replaces a name than the rename does.
[[nodiscard]] TFileWriteResult Rename(const std::string& path, const std::string& newName) {
  if (newName.empty() || newName.find('/') != std::string::npos || newName == "." ||
      newName == "..") {
    return Failed(EINVAL, newName);
  }
  TTarget target;
  const TFileWriteResult resolved = Walk(path, {false, 0, true}, target);
  if (!resolved.Ok()) return resolved;
  const std::string file = resolved.Path + target.Name;
  // Root changes no name in another user's folder, as it writes no file there.
  if (const int error = MayPutInto(target.Folder.Get()); error != 0) return Failed(error, file);
  const int at = target.Folder.Get();
  if (::renameat2(at, target.Name.c_str(), at, newName.c_str(), RENAME_NOREPLACE) == 0) {
    return {0, path};
  }
  if (errno != EINVAL && errno != ENOSYS) return Failed(errno, file);
  if (::linkat(at, target.Name.c_str(), at, newName.c_str(), 0) != 0) return Failed(errno, file);
  if (::unlinkat(at, target.Name.c_str(), 0) != 0) {
    const int error = errno;
    (void)::unlinkat(at, newName.c_str(), 0);
    return Failed(error, file);
  }
  return {0, path};
}

// ---- The temporary file --------------------------------------------------------------

// Temporary names: the target's name, ".tmp-", the writer's process id, "-" and a counter.
// A name that is taken belongs to another writer (also one in another PID namespace, where
// the same id means another process); a few tries get past any number of those in practice.
[[nodiscard]] std::string TempStem(const std::string& name) {
  return name + ".tmp-" + std::to_string(::getpid()) + "-";
}

// Whether rest, what follows ".tmp-" in a name, is "<pid>-<counter>", as TempStem makes it.
[[nodiscard]] bool IsTempSuffix(std::string_view rest) noexcept {
  const std::size_t dash = rest.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) &&
         digits(rest.substr(dash + 1));
}

// An OFD lock on the whole file (F_OFD_SETLK: it belongs to the open file, not to the process,
// so it means the same to a process in any PID namespace, and two opens conflict even in one
// process). A writer holds it on its temporary file until the rename; a clean-up that can
// take it knows that no writer is left.
[[nodiscard]] bool LockWhole(int fd) noexcept {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether name in folder is still the file open as fd.
[[nodiscard]] bool StillNames(int folder, const char* name, int fd) noexcept {
  struct stat byName {};
  struct stat byFd {};
  return ::fstatat(folder, name, &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &byFd) == 0 &&
         byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

// Removes the temporary files of writes that were killed before their rename. Only where a
// file system has no unnamed temporary files are there any: elsewhere a temporary file gets
// its name only just before the rename. A live writer holds its file's lock, so only a file
// whose lock this process can take is removed.
void RemoveLeftovers(int folder, const std::string& name) {
  const std::string prefix = name + ".tmp-";
  const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entryName = entry->d_name;
    if (!entryName.starts_with(prefix) || !IsTempSuffix(entryName.substr(prefix.size()))) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    const TFd fd(::openat(folder, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || !LockWhole(fd.Get()) || !StillNames(folder, entry->d_name, fd.Get()))
      continue;
    (void)::unlinkat(folder, entry->d_name, 0);
  }
}

// The new content of a file on its way to the disk: written, flushed, then put in place of
// the old file by renameat(), so that a reader sees the old file or the new one, never a part.
// The file is made unnamed (O_TMPFILE) and given its temporary name only just before the
// rename, so a write killed on the way leaves nothing behind; where the file system has no
// unnamed files it is made under its temporary name at once and removed on every path out.
// Either way it is locked (LockWhole) from the start. Each step gives 0 or an errno value.
class TTempFile {
 public:
  TTempFile(int folder, std::string target) : FFolder(folder), FTarget(std::move(target)) {}
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (!FName.empty()) ::unlinkat(FFolder, FName.c_str(), 0);
  }

  [[nodiscard]] int Open(mode_t mode) {
    if (!Seam().NamedTemporaryFiles) {
      FFd = TFd(::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (FFd.Valid()) {
        // Best effort: this file has a name only for the moment before its rename.
        (void)LockWhole(FFd.Get());
        return 0;
      }
      // EISDIR and EOPNOTSUPP: a kernel or file system without O_TMPFILE.
      if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) return errno;
    }
    static std::atomic<unsigned> counter{0};
    const std::string stem = TempStem(FTarget);
    for (int tryNo = 0; tryNo < kTempNameTries; ++tryNo) {
      std::string name = stem + std::to_string(counter++);
      TFd fd(::openat(FFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (!fd.Valid() && errno != EEXIST) return errno;
      if (!fd.Valid()) continue;
      // Between the open and the lock a clean-up may take the file: then it is the
      // clean-up's to remove, and this write tries the next name. A file system without
      // locks (ENOLCK) gives none to a clean-up either, so there the file is safe unlocked.
      if (!LockWhole(fd.Get()) && errno != ENOLCK) continue;
      if (!StillNames(FFolder, name.c_str(), fd.Get())) continue;
      FFd = std::move(fd);
      FName = std::move(name);
      return 0;
    }
    return EEXIST;
  }

  [[nodiscard]] int Fd() const noexcept { return FFd.Get(); }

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
  // the target. Only a file that got to the disk whole may replace the old one. The file
  // stays open, and so locked, until it has its place.
  [[nodiscard]] int Commit() {
    if (::fsync(FFd.Get()) != 0) return errno;
    if (FName.empty()) {
      if (const int error = GiveName(); error != 0) return error;
    }
    if (Seam().BeforeRename) Seam().BeforeRename();
    if (::renameat(FFolder, FName.c_str(), FFolder, FTarget.c_str()) != 0) return errno;
    FName.clear();
    FFd.Reset();
    return 0;
  }

 private:
  // Links the unnamed file into its folder under a temporary name. Through /proc/self/fd
  // for everyone; where /proc is missing, AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
  [[nodiscard]] int GiveName() {
    static std::atomic<unsigned> counter{0};
    const std::string stem = TempStem(FTarget);
    const std::string self = "/proc/self/fd/" + std::to_string(FFd.Get());
    for (int tryNo = 0; tryNo < kTempNameTries; ++tryNo) {
      std::string name = stem + std::to_string(counter++);
      if (::linkat(AT_FDCWD, self.c_str(), FFolder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT && ::linkat(FFd.Get(), "", FFolder, name.c_str(), AT_EMPTY_PATH) == 0)) {
        FName = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int FFolder;
  std::string FTarget;
  std::string FName;  // the temporary name once it has one; empty when nothing is to remove
  TFd FFd;
};

// ---- What a write keeps --------------------------------------------------------------

// The file's access ACL (empty when it has none). Read through a descriptor opened for reading
// where the writer may read the file, else through /proc/self/fd from its O_PATH descriptor:
// fgetxattr() takes no O_PATH descriptor.
[[nodiscard]] int ReadAcl(int folder, const std::string& name, int file, std::string& acl) {
  TFd readable(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat byName {};
  struct stat checked {};
  if (readable.Valid() && (::fstat(readable.Get(), &byName) != 0 || ::fstat(file, &checked) != 0 ||
                           byName.st_dev != checked.st_dev || byName.st_ino != checked.st_ino)) {
    readable.Reset();  // another file took the name: read the checked one's
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  const auto get = [&](char* into, std::size_t size) {
    return readable.Valid() ? ::fgetxattr(readable.Get(), kAclName, into, size)
                            : ::getxattr(self.c_str(), kAclName, into, size);
  };
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) {
      acl.clear();
      return 0;
    }
    if (size < 0) return errno;
    acl.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = get(acl.data(), acl.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew in between
    if (got < 0) return errno;
    acl.resize(static_cast<std::size_t>(got));
    return 0;
  }
}

// Gives the new file what the old one had: its group (where the writer may: as root, or as a
// member of the group), its owner (root only; only root may give a file away), its mode, and
// its ACL or none. Mode and ACL come after the owner, whose change clears set-id bits, and
// the ACL after the mode, since its mask entry and the mode's group bits are one value.
[[nodiscard]] int Carry(int fd, const struct stat& old, const std::string& acl) noexcept {
  if (::geteuid() == 0) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) return errno;
  } else {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  if (!acl.empty()) return ::fsetxattr(fd, kAclName, acl.data(), acl.size(), 0) == 0 ? 0 : errno;
  // A default ACL of the folder may have given the new file one that the old did not have.
  if (::fremovexattr(fd, kAclName) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  return 0;
}

// Makes the temporary file of a Replace in the target's folder, once what killed writes left
// there is gone.
[[nodiscard]] int OpenTemp(const TTarget& target, TTempFile& temp) {
  RemoveLeftovers(target.Folder.Get(), target.Name);
  return temp.Open(kNewFileMode);
}

// Whether error, from making a file in a folder, says that the folder takes no new file from
// this writer (its mode or owner, a security module, an immutable folder), so that only the
// file that is there already may be written.
[[nodiscard]] bool FolderRefuses(int error) noexcept { return error == EACCES || error == EPERM; }

// Replaces the file in folder by the open temporary file with contents, atomically, carrying
// what old had (when there was a file).
[[nodiscard]] int Replace(const TTarget& target, const struct stat* old, int oldFd, TTempFile& temp,
                          std::string_view contents) {
  std::string acl;
  if (old != nullptr) {
    if (const int error = ReadAcl(target.Folder.Get(), target.Name, oldFd, acl); error != 0)
      return error;
  }
  if (old != nullptr) {
    if (const int error = Carry(temp.Fd(), *old, acl); error != 0) return error;
  }
  if (const int error = temp.Write(contents); error != 0) return error;
  if (const int error = temp.Commit(); error != 0) return error;
  // The rename itself survives a power cut once the folder's entries are on the disk. The
  // new file is whole either way, so a failure here does not fail the write.
  const TFd list(::openat(target.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (list.Valid()) (void)::fsync(list.Get());
  return 0;
}

// Rewrites the file in place, for a writer who may write it but does not own it: a new file
// would be the writer's, with the writer's group and without the ACL, and the owner could no
// longer write their own file. The inode stays, and with it owner, group, mode, ACL and hard
// links. One write puts the whole new content at offset 0, padded with empty lines (lineEnd,
// the caller's, in the file's own encoding) to the old length when it is shorter; the truncate
// to its real length comes after it is on the disk.
// So a write killed between the two leaves the new content and empty lines, which read as
// nothing; what it cannot give is the old-or-new promise of a rename against a crash within
// the one write. The owner rewrites in place too where the folder takes no new file (Write).
[[nodiscard]] int Rewrite(const TTarget& target, const struct stat& checked,
                          std::string_view contents, std::string_view lineEnd) {
  const TFd fd(::openat(target.Folder.Get(), target.Name.c_str(),
                        O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return errno;
  // Another file took the name since it was checked.
  if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino) return EAGAIN;
  std::string bytes(contents);
  const auto oldSize = static_cast<std::size_t>(info.st_size);
  // A write that stopped midway would leave part of the new content over the old. What makes
  // one stop is a size limit or a full disk when the file grows: both are met before the
  // first byte changes, the disk space by reserving it (where the file system can).
  rlimit sizeLimit{};
  if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
      bytes.size() > sizeLimit.rlim_cur) {
    return EFBIG;
  }
  if (bytes.size() > oldSize &&
      ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  if (bytes.size() < oldSize) {
    while (bytes.size() < oldSize) bytes += lineEnd;
    bytes.resize(oldSize);
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put =
        ::pwrite(fd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(fd.Get()) != 0) return errno;
  if (Seam().BeforeTruncate) Seam().BeforeTruncate();
  if (::ftruncate(fd.Get(), static_cast<off_t>(contents.size())) != 0) return errno;
  return ::fsync(fd.Get()) == 0 ? 0 : errno;
}

[[nodiscard]] TFileWriteResult Write(const std::string& path, std::string_view contents,
                                     std::string_view lineEnd) {
  TTarget target;
  const TFileWriteResult resolved = Resolve(path, target);
  if (!resolved.Ok()) return resolved;
  const std::string file = resolved.Path + target.Name;
  const uid_t me = ::geteuid();
  // Root writes no file in another user's folder, not even one that is there.
  if (const int error = MayPutInto(target.Folder.Get()); error != 0) return Failed(error, file);

  const TFd oldFd(
      ::openat(target.Folder.Get(), target.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!oldFd.Valid() && errno != ENOENT) return Failed(errno, file);
  if (!oldFd.Valid()) {
    TTempFile temp(target.Folder.Get(), target.Name);
    const int opened = OpenTemp(target, temp);
    // Nothing to write in place: the folder that refused the new file is the reason.
    if (opened != 0)
      return Failed(opened, FolderRefuses(opened) ? FolderText(resolved.Path) : file);
    return Outcome(Replace(target, nullptr, -1, temp, contents), file);
  }
  struct stat old {};
  if (::fstat(oldFd.Get(), &old) != 0) return Failed(errno, file);
  // A link put there since the walk is not followed now.
  if (S_ISLNK(old.st_mode)) return Failed(EAGAIN, file);
  // Only a regular file is replaced: something else there (a folder, a FIFO) is not ours.
  if (!S_ISREG(old.st_mode)) return Failed(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, file);
  // A file without its owner's write bit is write-protected, for root as well (whom the
  // access check would let through); otherwise the access rights decide. Replacing a file
  // needs only the folder's permission, which would undo that protection.
  if ((old.st_mode & S_IWUSR) == 0) return Failed(EACCES, file);
  if (::faccessat(target.Folder.Get(), target.Name.c_str(), W_OK,
                  AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return Failed(errno, file);
  if (me == 0 || me == old.st_uid) {
    TTempFile temp(target.Folder.Get(), target.Name);
    const int opened = OpenTemp(target, temp);
    if (opened == 0) return Outcome(Replace(target, &old, oldFd.Get(), temp, contents), file);
    // A folder that takes no new file (a Config/ at 0555, a folder of root's) still leaves the
    // owner their file to write: in place, as a writer who is not its owner does.
    if (!FolderRefuses(opened)) return Failed(opened, file);
  }
  return Outcome(Rewrite(target, old, contents, lineEnd), file);
}

// ---- The read ------------------------------------------------------------------------

[[nodiscard]] TFileReadResult ReadFailed(int error, std::string path) {
  return {error != 0 ? error : EIO, std::move(path), {}};
}

[[nodiscard]] TFileReadResult Read(const std::string& path, std::size_t maxSize) {
  TTarget target;
  const TFileWriteResult resolved = Resolve(path, target);
  if (!resolved.Ok()) return ReadFailed(resolved.Error, resolved.Path);
  const std::string file = resolved.Path + target.Name;
  // O_NOFOLLOW: the walk followed the links it may; one put there since is not followed now.
  const TFd fd(::openat(target.Folder.Get(), target.Name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return ReadFailed(errno, file);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return ReadFailed(errno, file);
  // Only a regular file is read: a FIFO gives what a writer sends, a device may have no end.
  if (!S_ISREG(info.st_mode)) return ReadFailed(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, file);
  if (static_cast<std::uintmax_t>(info.st_size) > maxSize) return ReadFailed(EFBIG, file);
  TFileReadResult result{0, path, {}};
  std::string& bytes = result.Contents;
  // The bytes go straight into one block of the size fstat gave, plus one byte, so that the
  // read that finds the end has room without growing it: growing a string past its capacity
  // doubles it and copies what was read, megabytes for a large totals file. A file that grows
  // meanwhile is read on to its end, the block growing with it.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (ReadSeam().ReadError) {
      if (const int error = ReadSeam().ReadError(done); error != 0) return ReadFailed(error, file);
    }
    if (done == bytes.size()) bytes.resize(done + kChunk);
    const ssize_t got =
        ::read(fd.Get(), bytes.data() + done, std::min(bytes.size() - done, kChunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadFailed(errno, file);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    if (done > maxSize) return ReadFailed(EFBIG, file);
  }
  bytes.resize(done);
  return result;
}

// "Permission denied: /home/u/Config/Totals.txt"
[[nodiscard]] std::string ErrorText(int error, const std::string& path) {
  return Substitute(TrUtf8("Files", "%1: %2"), {ErrorDescription(error), FileNameText(path)});
}

// The errors that reading and writing the program's files meet, with the C library's
// descriptions (glibc's strerrordesc_np), so that the catalog has them in German too.
struct TErrorText {
  int Error;
  const char* Text;
};
constexpr TErrorText kErrorTexts[] = {
    {EACCES, TrNoop("Errors", "Permission denied")},
    {EPERM, TrNoop("Errors", "Operation not permitted")},
    {ENOENT, TrNoop("Errors", "No such file or directory")},
    {ENOTDIR, TrNoop("Errors", "Not a directory")},
    {EISDIR, TrNoop("Errors", "Is a directory")},
    {EINVAL, TrNoop("Errors", "Invalid argument")},
    {EFBIG, TrNoop("Errors", "File too large")},
    {ENOSPC, TrNoop("Errors", "No space left on device")},
    {EDQUOT, TrNoop("Errors", "Disk quota exceeded")},
    {EROFS, TrNoop("Errors", "Read-only file system")},
    {ELOOP, TrNoop("Errors", "Too many levels of symbolic links")},
    {EEXIST, TrNoop("Errors", "File exists")},
    {ENOMEM, TrNoop("Errors", "Cannot allocate memory")},
    {EIO, TrNoop("Errors", "Input/output error")},
    {ENAMETOOLONG, TrNoop("Errors", "File name too long")},
    {EMFILE, TrNoop("Errors", "Too many open files")},
    {ENFILE, TrNoop("Errors", "Too many open files in system")},
    {EXDEV, TrNoop("Errors", "Invalid cross-device link")},
    {EBUSY, TrNoop("Errors", "Device or resource busy")},
};

}  // namespace

void SetFileWriteSeam(TFileWriteSeam seam) { Seam() = std::move(seam); }

void SetFileReadSeam(TFileReadSeam seam) { ReadSeam() = std::move(seam); }

std::string ErrorDescription(int error) {
  for (const TErrorText& known : kErrorTexts) {
    if (known.Error == error) return TrUtf8("Errors", known.Text);
  }
  const char* text = ::strerrordesc_np(error);
  if (text != nullptr) return text;
  return Substitute(TrUtf8("Errors", "Error %1"), {std::to_string(error)});
}

std::string TFileWriteResult::Reason() const {
  if (Ok()) return Substitute(TrUtf8("Files", "Written: %1"), {FileNameText(Path)});
  return ErrorText(Error, Path);
}

std::string TFileReadResult::Reason() const {
  if (Ok()) return Substitute(TrUtf8("Files", "Read: %1"), {FileNameText(Path)});
  return ErrorText(Error, Path);
}

namespace {

// The result of step, or ENOMEM when it ran out of memory: the only exception the steps above
// can raise, since every system call's error is a result.
template <class TResult, class TStep>
[[nodiscard]] TResult WithoutThrowing(TStep step) noexcept {
  try {
    return step();
  } catch (...) {
    TResult result{};
    result.Error = ENOMEM;
    return result;
  }
}

}  // namespace

TFileReadResult ReadFileContents(const std::string& path, std::size_t maxSize) noexcept {
  return WithoutThrowing<TFileReadResult>([&] { return Read(path, maxSize); });
}

TFileWriteResult WriteFileContents(const std::string& path, std::string_view contents,
                                   std::string_view lineEnd) noexcept {
  return WithoutThrowing<TFileWriteResult>([&]() -> TFileWriteResult {
    // Padding with nothing would never reach the old length.
    if (lineEnd.empty()) return {EINVAL, path};
    TFileWriteResult result = Write(path, contents, lineEnd);
    if (result.Ok()) result.Path = path;
    return result;
  });
}

TFileWriteResult RenameFile(const std::string& path, const std::string& newName) noexcept {
  return WithoutThrowing<TFileWriteResult>([&] { return Rename(path, newName); });
}

TFileWriteResult MakeFolders(const std::string& path, unsigned mode) noexcept {
  return WithoutThrowing<TFileWriteResult>(
      [&] { return MakeFoldersOn(path, static_cast<mode_t>(mode)); });
}

int WriteStandardStream(TStandardStream stream, std::string_view text) noexcept {
  const int fd = stream == TStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace zelmora
