// Zelmora - network traffic monitor. Files for tests: whole files read and written as bytes,
// permissions, the umask, and temporary folders that leave no trace.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zelmora::test {

// The whole file as bytes; empty when it cannot be read.
inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Text as Notepad's "Unicode" file holds it: UTF-16LE with its byte-order mark.
inline std::string Utf16(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Makes the file hold exactly bytes.
inline void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::filesystem::perms Perms(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions();
}

// Sets the process's umask for one test and puts the old one back.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
  TUmask(const TUmask&) = delete;
  TUmask& operator=(const TUmask&) = delete;
  ~TUmask() { ::umask(FOld); }

 private:
  mode_t FOld;
};

// A temporary folder of the test's own, removed with everything in it at the end.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelmora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  [[nodiscard]] const std::string& Path() const noexcept { return FPath; }

 private:
  std::string FPath;
};

}  // namespace zelmora::test
