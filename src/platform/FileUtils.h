// Zelmora - network traffic monitor. File-system helpers: where the program lives, folders.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// The full path of the running executable, as the kernel names it in /proc/self/exe; empty
// when it cannot be read.
[[nodiscard]] std::string ExecutablePath();

// The leading part of path up to and including its last '/'; empty when it has none.
[[nodiscard]] std::string ExtractFilePath(std::string_view path);

// Creates dir together with every missing parent (mode 0755, less the umask). True when dir
// is a directory afterwards, also when it was one already. Never throws.
[[nodiscard]] bool ForceDirectories(std::string_view dir) noexcept;

}  // namespace zelmora
