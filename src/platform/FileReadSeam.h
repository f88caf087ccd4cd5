// Zelmora - network traffic monitor. What tests change about the read path (FileWrite.h's
// ReadFileContents): never set by the program itself.
#pragma once

#include <cstddef>
#include <functional>

namespace zelmora {

struct TFileReadSeam {
  // Called before each read() of a file's bytes, with the number of bytes read so far. A value
  // other than 0 is taken as that read()'s error (an errno value), as from a disk that fails
  // part of the way through a file.
  std::function<int(std::size_t done)> ReadError;
};

// Takes effect for every later read of this process. Set it while no read runs.
void SetFileReadSeam(TFileReadSeam seam);

}  // namespace zelmora
