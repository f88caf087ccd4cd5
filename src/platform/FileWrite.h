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
[[nodiscard]] FileWriteResult WriteFileContents(const std::string& path,
                                                std::string_view contents) noexcept;

}  // namespace zelmora
