// Zelmora - network traffic monitor. What tests change about the write path (FileWrite.h):
// never set by the program itself.
#pragma once

#include <functional>

namespace zelmora {

struct TFileWriteSeam {
  // Temporary files get their name from the start, as on a file system without unnamed
  // temporary files (NFS), where a killed write leaves its file behind for a clean-up.
  bool NamedTemporaryFiles = false;
  // Called once the new content is in a named temporary file, just before that file is
  // renamed over the old one.
  std::function<void()> BeforeRename;
  // Called once a rewrite in place (by a writer who is not the file's owner) has its padded
  // new content on the disk, just before the truncate to its real length.
  std::function<void()> BeforeTruncate;
};

// Takes effect for every later write of this process. Set it while no write runs.
void SetFileWriteSeam(TFileWriteSeam seam);

}  // namespace zelmora
