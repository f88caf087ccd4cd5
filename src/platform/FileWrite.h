// Zelmora - network traffic monitor. The one way this program reads and writes a file of its
// own: the settings and the usage totals alike. Reads and writes walk the path the same way and
// follow the same links, so a file that a write would refuse is never read either.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelmora {

// The outcome of one write: done, or which error (an errno value) for which path.
struct [[nodiscard]] TFileWriteResult {
  // 0 when the new content is on disk; else an errno value (EACCES, EPERM, ELOOP, ENOSPC, ...)
  int Error = 0;
  // The path the error is about (the file as given, or the component where resolution stopped).
  std::string Path;
  [[nodiscard]] bool Ok() const noexcept { return Error == 0; }
  // One short sentence for a tooltip, in the user's language and in UTF-8, e.g.
  // "Permission denied: /home/u/.local/state/zelmora/Totals.txt".
  [[nodiscard]] std::string Reason() const;
};

// The outcome of one read: the file's bytes, or which error (an errno value) for which path.
struct [[nodiscard]] TFileReadResult {
  // 0 when Contents holds the whole file; ENOENT or ENOTDIR when there is no file at the path
  // (it or a folder on its way is missing, or a component on the way is no folder); else
  // EACCES for a link that is not followed, EISDIR or EINVAL for something at the path that is
  // not a regular file, EFBIG for a file over the size limit, or the system call's own error
  // (EIO, ELOOP, ...).
  int Error = 0;
  // The path the error is about (the file as given, or the component where resolution stopped).
  std::string Path;
  std::string Contents;
  [[nodiscard]] bool Ok() const noexcept { return Error == 0; }
  [[nodiscard]] bool Missing() const noexcept { return Error == ENOENT || Error == ENOTDIR; }
  // One short sentence for a tooltip, in the user's language and in UTF-8, e.g.
  // "Input/output error: /home/u/.local/state/zelmora/Totals.txt".
  [[nodiscard]] std::string Reason() const;
};

// What an errno value means, in the user's language and in UTF-8: "Permission denied".
[[nodiscard]] std::string ErrorDescription(int error);

// The process's own streams, for a program that prints and ends.
enum class TStandardStream { Output, Error };
// Writes all of text to the stream, going on after an interrupted write: 0, or the errno value
// of the first error (EPIPE where the reader has gone and SIGPIPE is ignored).
[[nodiscard]] int WriteStandardStream(TStandardStream stream, std::string_view text) noexcept;

// Reads the whole file at `path`, which may hold at most maxSize bytes; never throws.
//
// The path is walked as WriteFileContents walks it: a symbolic link on the way is followed only
// where a write would follow it. The file is opened without blocking (a FIFO at the path cannot
// stall the caller) and must be a regular file, checked on the open descriptor.
[[nodiscard]] TFileReadResult ReadFileContents(const std::string& path,
                                               std::size_t maxSize) noexcept;

// Replaces the whole content of the file at `path` (created when missing) so that after a crash
// at any moment the old or the new content is there whole; never throws.
//
// Symbolic links on the way are followed only when they belong to the running user or to root
// (for root: to root only), and root writes into no folder that another user owns. A file
// without its owner's write bit is never written, also by root; otherwise the effective access
// rights decide. The file's owner and root replace it by rename and carry its owner, group,
// mode and ACL over; a writer who may write it but does not own it rewrites it in place, so
// that it stays the owner's file (there the promise above holds for a kill, where the file
// ends in empty lines at worst, but not for a power cut within that one write). So does the
// owner where the folder takes no new file from them (a folder at 0555, or root's); a missing
// file there is not made, and the error names the folder. lineEnd is the line end of the
// file's text in its own encoding (e.g. "\r\n", or "\r\0\n\0" for UTF-16LE): such a rewrite
// pads a shorter content with it, so that what a kill leaves reads as empty lines. Errors:
// EACCES for a refusal, else the system call's own.
[[nodiscard]] TFileWriteResult WriteFileContents(const std::string& path, std::string_view contents,
                                                 std::string_view lineEnd) noexcept;

// Gives the file at `path` the name newName (one component) in the same folder; when path ends
// in a symbolic link, the link itself is renamed. A name that is taken is never replaced:
// EEXIST. The folder is walked the way a write walks it, with the same rule for links, and
// root renames nothing in a folder that another user owns (EACCES). Never throws.
[[nodiscard]] TFileWriteResult RenameFile(const std::string& path,
                                          const std::string& newName) noexcept;

// Makes the folder at `path` and every missing folder on the way to it, each with `mode` (less
// the umask); done also when it is there already. The path is walked the way a write walks it,
// with the same rule for links, and root makes no folder inside one that another user owns:
// EACCES, naming the folder that was not made. A folder the walk cannot make is named with
// the system call's error. Never throws.
[[nodiscard]] TFileWriteResult MakeFolders(const std::string& path, unsigned mode) noexcept;

}  // namespace zelmora
