// Zelmora - network traffic monitor. Fuzz target: any bytes as Config.ini.
//
// The input is the whole file. Every key the program reads is read, as text and as an
// integer; then one key gets a new value, and the file must give that
// value back while every other key reads as before. Which key and which value come from the
// input's last byte: the values the program writes, awkward ones (blanks and quotes around
// it, a line break, more than a read takes back), a number, or the file's own last line as
// raw bytes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/IniFiles.h"

namespace {

using zelmora::TIniFile;

struct TKey {
  const char* Section;
  const char* Ident;
};

constexpr std::array<TKey, 5> kKeys = {{{"Graph", "Style"},
                                        {"Graph", "Verbindung"},
                                        {"Trafic", "Breite"},
                                        {"Trafic", "VLinks"},
                                        {"Trafic", "VOben"}}};

// A read gives at most this many characters back (a 2048-byte buffer with its closing NUL).
constexpr std::size_t kMaxRead = 2047;

// The folder is made once per process, in memory where /dev/shm exists, and removed at exit.
std::string gDir;
std::string gPath;

void RemoveDir() {
  if (gPath.empty()) return;
  ::unlink(gPath.c_str());
  ::rmdir(gDir.c_str());
}

void MakeDir() {
  char pattern[] = "/dev/shm/zelmora-fuzz-XXXXXX";
  char fallback[] = "/tmp/zelmora-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) dir = ::mkdtemp(fallback);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  gDir = dir;
  gPath = gDir + "/Config.ini";
  std::atexit(RemoveDir);
}

void PutFile(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) std::abort();
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  ::close(fd);
}

struct TReading {
  std::array<std::string, kKeys.size()> Text;
  std::array<std::int32_t, kKeys.size()> Number{};
};

// A default that no file can hold: a NUL ends a value.
constexpr std::string_view kMissing("<missing>\0", 10);
constexpr std::int32_t kNoNumber = 0x5EC0DE;

TReading ReadAll(const TIniFile& ini) {
  TReading reading;
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    reading.Text[k] = ini.ReadString(kKeys[k].Section, kKeys[k].Ident, kMissing);
    if (reading.Text[k].size() > kMaxRead) std::abort();
    reading.Number[k] = ini.ReadInteger(kKeys[k].Section, kKeys[k].Ident, kNoNumber);
  }
  return reading;
}

// What a read gives back after value was written: a write takes the value up to its first
// line break (or NUL, where a C string ends), and a read returns 2047 characters at most.
std::string ReadsBackAs(std::string_view value) {
  value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  return std::string(value.substr(0, kMaxRead));
}

[[noreturn]] void Fail(const char* what, std::size_t key, const std::string& expected,
                       const std::string& got) {
  std::fprintf(stderr, "%s: [%s] %s: expected \"%s\" (%zu bytes), got \"%s\" (%zu bytes)\n", what,
               kKeys[key].Section, kKeys[key].Ident, expected.c_str(), expected.size(), got.c_str(),
               got.size());
  std::abort();
}

// The file's last line: the bytes after its last LF, as they stand.
std::string LastLine(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = file.rfind('\n');
  return std::string(lf == std::string_view::npos ? file : file.substr(lf + 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PutFile(data, size);
  TIniFile ini(gPath);
  const TReading before = ReadAll(ini);

  const unsigned choice = size == 0 ? 0 : data[size - 1];
  constexpr unsigned kValues = 12;
  const std::size_t key = (choice / kValues) % kKeys.size();
  std::string value;
  bool number = false;
  std::int32_t numberValue = 0;
  switch (choice % kValues) {
    case 0:
      value = "3D";
      break;
    case 1:
      value = "Balken";
      break;
    case 2:
      value = "Linie";
      break;
    case 3:
      value = "Kein Netzwerk ausgew\xE4hlt";
      break;
    case 4:
      value = "enp3s0";
      break;
    case 5:
      value = "";
      break;
    case 6:
      value = "  two blanks around  ";
      break;
    case 7:
      value = "\"quoted\"";
      break;
    case 8:
      value = std::string(kMaxRead + 100, '\xE4') + "tail";
      break;
    case 9:
      value = "first line\r\nsecond line";
      break;
    case 10:
      value = LastLine(data, size);
      break;
    default:
      number = true;
      // The first four bytes as the number, so any 32-bit value can come up.
      for (std::size_t i = 0; i < 4 && i < size; ++i) {
        numberValue =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(numberValue) << 8 | data[i]);
      }
      value = std::to_string(numberValue);
      break;
  }

  try {
    if (number) {
      ini.WriteInteger(kKeys[key].Section, kKeys[key].Ident, numberValue);
    } else {
      ini.WriteString(kKeys[key].Section, kKeys[key].Ident, value);
    }
  } catch (const zelmora::Exception& error) {
    std::fprintf(stderr, "write failed: %s\n", error.what());
    std::abort();
  }

  const TReading after = ReadAll(ini);
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    if (k == key) {
      const std::string expected = ReadsBackAs(value);
      if (after.Text[k] != expected) Fail("written value", k, expected, after.Text[k]);
      if (number && after.Number[k] != numberValue) {
        Fail("written number", k, value, std::to_string(after.Number[k]));
      }
    } else {
      if (after.Text[k] != before.Text[k]) Fail("other key", k, before.Text[k], after.Text[k]);
      if (after.Number[k] != before.Number[k]) {
        Fail("other number", k, std::to_string(before.Number[k]), std::to_string(after.Number[k]));
      }
    }
  }
  return 0;
}
