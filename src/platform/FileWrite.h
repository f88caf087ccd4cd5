// Zelmora - network traffic monitor. The one way this program writes a file of its own: the
// settings and the usage totals alike.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// The outcome of one write: done, or which error (an errno value) for which path.
struct [[nodiscard]] FileWriteResult {
  // 0 when the new content is on disk; else an errno value (EACCES, EPERM, ELOOP, ENOSPC, ...)
  int error = 0;
  // The path the error is about (the file as given, or the component where resolution stopped).
  std::string path;
  [[nodiscard]] bool Ok() const noexcept { return error == 0; }
  // One short English sentence for a tooltip, e.g.
  // "Permission denied: /home/u/.local/state/zelmora/Totals.txt".
  [[nodiscard]] std::string Reason() const;
};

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
// file there is not made, and the error names the folder. Errors: EACCES for a refusal, else
// the system call's own.
[[nodiscard]] FileWriteResult WriteFileContents(const std::string& path,
                                                std::string_view contents) noexcept;

// Makes the folder at `path` and every missing folder on the way to it, each with `mode` (less
// the umask); done also when it is there already. The path is walked the way a write walks it,
// with the same rule for links, and root makes no folder inside one that another user owns:
// EACCES, naming the folder that was not made. A folder the walk cannot make is named with
// the system call's error. Never throws.
[[nodiscard]] FileWriteResult MakeFolders(const std::string& path, unsigned mode) noexcept;

}  // namespace zelmora
