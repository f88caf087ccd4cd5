// Zelmora - network traffic monitor. The settings file.
#include "platform/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/FileUtils.h"
#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The settings reader's buffer holds 2048 bytes with the closing NUL: 2047 characters.
constexpr std::size_t kMaxValueLength = 2047;

// A settings file we create: readable by everyone, writable by its owner (less the umask).
constexpr mode_t kNewFileMode = 0644;

// Temporary names carry the process id and a counter, so a taken name is a leftover of an
// earlier process with the same id; a few tries get past any number of those in practice.
constexpr int kTempNameTries = 100;

// One read() or write() moves at most this many bytes (16 KiB; a settings file is far smaller).
constexpr std::size_t kChunk = 16384;

// ---- The text ------------------------------------------------------------------------

[[nodiscard]] constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

[[nodiscard]] std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text before its first CR or LF. A name or value goes into one line of the file, so a
// line break in it would add lines of its own; this program never passes such text, and
// the cut only makes sure that no call can change the file's other lines.
[[nodiscard]] std::string_view OneLine(std::string_view text) noexcept {
  return text.substr(0, text.find_first_of("\r\n"));
}

// A section or key name as the caller gives it, in the form the file holds names.
[[nodiscard]] std::string_view NameOf(std::string_view name) noexcept {
  return TrimBlanks(OneLine(name));
}

// One line of the file. Lines end in LF or CR LF; the last one may have no end.
struct TLine {
  std::string_view Text;    // without the line end
  std::size_t TextEnd = 0;  // offset in the file just after Text
  std::size_t End = 0;      // offset in the file just after the line end
};

[[nodiscard]] TLine LineAt(std::string_view file, std::size_t begin) noexcept {
  TLine line;
  const std::size_t lf = file.find('\n', begin);
  line.End = lf == kNone ? file.size() : lf + 1;
  line.TextEnd = lf == kNone ? file.size() : lf;
  if (line.TextEnd > begin && file[line.TextEnd - 1] == '\r') --line.TextEnd;
  line.Text = file.substr(begin, line.TextEnd - begin);
  return line;
}

enum class TLineKind { Other, Section, Key };

struct TEntry {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;       // the section's or key's name, blanks removed
  std::string_view Value;      // key lines: the value, blanks removed
  std::size_t ValueBegin = 0;  // key lines: offset of Value in the line's text
};

// "[Name]" opens a section (text after the "]" does not count), "Name=Value" holds a value;
// a line whose first non-blank character is ";" is a comment. Comments, blank lines and any
// other text are no entry at all: they are only carried along.
[[nodiscard]] TEntry ParseLine(std::string_view text) noexcept {
  TEntry entry;
  const std::string_view body = TrimBlanks(text);
  if (body.empty() || body.front() == ';') return entry;
  if (body.front() == '[') {
    const std::string_view name = body.substr(1);
    entry.Kind = TLineKind::Section;
    entry.Name = TrimBlanks(name.substr(0, name.find(']')));
    return entry;
  }
  const std::size_t equals = text.find('=');
  if (equals == kNone) return entry;
  std::size_t valueBegin = equals + 1;
  while (valueBegin < text.size() && IsBlank(text[valueBegin])) ++valueBegin;
  entry.Kind = TLineKind::Key;
  entry.Name = TrimBlanks(text.substr(0, equals));
  entry.Value = TrimBlanks(text.substr(valueBegin));
  entry.ValueBegin = valueBegin;
  return entry;
}

// Where a key stands in the file, or where it would go.
struct TLookup {
  bool SectionFound = false;
  bool KeyFound = false;
  // Section found, key not: where a new key goes, just after the section's last key line
  // (or its heading), so comments and blank lines that close the section stay below it.
  std::size_t InsertAt = 0;
  // Key found: the file offsets of its value text, from the first non-blank after "=" to
  // the line end, and the value itself.
  std::size_t ValueBegin = 0;
  std::size_t ValueEnd = 0;
  std::string_view Value;
};

// Only the first section of the name counts, and in it only the first key of the name.
[[nodiscard]] TLookup Find(std::string_view file, std::string_view section,
                           std::string_view ident) noexcept {
  TLookup found;
  for (std::size_t at = 0; at < file.size();) {
    const TLine line = LineAt(file, at);
    const TEntry entry = ParseLine(line.Text);
    if (entry.Kind == TLineKind::Section) {
      if (found.SectionFound) break;
      if (AnsiSameText(entry.Name, section)) {
        found.SectionFound = true;
        found.InsertAt = line.End;
      }
    } else if (entry.Kind == TLineKind::Key && found.SectionFound) {
      found.InsertAt = line.End;
      if (AnsiSameText(entry.Name, ident)) {
        found.KeyFound = true;
        found.ValueBegin = at + entry.ValueBegin;
        found.ValueEnd = line.TextEnd;
        found.Value = entry.Value;
        return found;
      }
    }
    at = line.End;
  }
  return found;
}

// New lines follow the file's own style: CR LF when its first line ends so, else LF (also
// for a new file).
[[nodiscard]] std::string_view LineEndOf(std::string_view file) noexcept {
  const std::size_t lf = file.find('\n');
  return lf != kNone && lf > 0 && file[lf - 1] == '\r' ? "\r\n" : "\n";
}

// The file's text with the key set to value; every other byte stays as it was.
[[nodiscard]] std::string WithValue(std::string_view file, std::string_view section,
                                    std::string_view ident, std::string_view value) {
  const TLookup found = Find(file, section, ident);
  std::string text;
  if (found.KeyFound) {
    text.append(file.substr(0, found.ValueBegin)).append(value).append(file.substr(found.ValueEnd));
    return text;
  }
  const std::string_view lineEnd = LineEndOf(file);
  const std::size_t at = found.SectionFound ? found.InsertAt : file.size();
  text.append(file.substr(0, at));
  // A last line without its end gets one first (a lone CR there is half of a CR LF).
  if (!text.empty() && text.back() != '\n') text.append(text.back() == '\r' ? "\n" : lineEnd);
  if (!found.SectionFound) text.append("[").append(section).append("]").append(lineEnd);
  text.append(ident).append("=").append(value).append(lineEnd);
  text.append(file.substr(at));
  return text;
}

[[nodiscard]] constexpr int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading blanks, an optional sign, then decimal digits or a hexadecimal prefix ("$", "x",
// "X", "0x", "0X") and hexadecimal digits, up to the end of the text. A decimal value must
// lie in -2^31 .. 2^31 - 1; a hexadecimal one must fit 32 bits and is the two's-complement
// pattern, which "-" negates modulo 2^32.
[[nodiscard]] std::optional<std::int32_t> ParseInteger(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    hex = true;
    text.remove_prefix(2);
  } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    hex = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  std::uint32_t magnitude = 0;
  const std::uint32_t base = hex ? 16 : 10;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || static_cast<std::uint32_t>(digit) >= base) return std::nullopt;
    if (__builtin_mul_overflow(magnitude, base, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<std::uint32_t>(digit), &magnitude)) {
      return std::nullopt;
    }
  }
  // 2^31: the magnitude of the smallest 32-bit integer.
  constexpr std::uint32_t kMinMagnitude = 0x8000'0000u;
  if (!hex && magnitude > (negative ? kMinMagnitude : kMinMagnitude - 1)) return std::nullopt;
  // Unsigned negation wraps by definition; the conversion to int32 is modulo 2^32 (C++20).
  if (negative) magnitude = 0u - magnitude;
  return static_cast<std::int32_t>(magnitude);
}

// ---- The file ------------------------------------------------------------------------

// The settings path goes to the system as a C string: a NUL byte in it would name another
// file, so such a path names none.
[[nodiscard]] bool IsUsablePath(const std::string& path) noexcept {
  return !path.empty() && path.find('\0') == std::string::npos;
}

enum class TReadStatus { Read, Missing, Failed };

struct TFileText {
  TReadStatus Status = TReadStatus::Failed;
  std::string Text;
  mode_t Mode = 0;  // permission bits of the file read
};

// The whole file. Missing: it (or its folder) does not exist. Failed: it exists but cannot
// be read as a regular file. O_NONBLOCK, so that something else at the path (a FIFO) cannot
// stall the window; for a regular file the flag changes nothing.
[[nodiscard]] TFileText ReadFileText(const std::string& path) {
  TFileText file;
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    if (errno == ENOENT) file.Status = TReadStatus::Missing;
    return file;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
  file.Mode = info.st_mode & 07777;
  char chunk[kChunk];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return file;
    if (got == 0) break;
    file.Text.append(chunk, static_cast<std::size_t>(got));
  }
  file.Status = TReadStatus::Read;
  return file;
}

// A new file beside the settings file that takes its place by rename(). Until then it is
// removed again on every path out.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = target + ".tmp-" + std::to_string(::getpid()) + "-";
    for (int tryNo = 0; tryNo < kTempNameTries; ++tryNo) {
      std::string path = stem + std::to_string(counter++);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
      if (fd >= 0) {
        FFd = fd;
        FPath = std::move(path);
        return;
      }
      if (errno != EEXIST) return;
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }

  [[nodiscard]] bool IsOpen() const noexcept { return FFd >= 0; }

  [[nodiscard]] bool SetMode(mode_t mode) noexcept { return ::fchmod(FFd, mode) == 0; }

  [[nodiscard]] bool Write(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
      const ssize_t put = ::write(FFd, bytes.data(), std::min(bytes.size(), kChunk));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  // Flushes the bytes to the disk and closes the file; only a file that got there whole may
  // replace the old one.
  [[nodiscard]] bool SyncAndClose() noexcept {
    const bool synced = ::fsync(FFd) == 0;
    const bool closed = ::close(std::exchange(FFd, -1)) == 0;
    return synced && closed;
  }

  // Puts the file in place of target; from then on it is no longer removed.
  [[nodiscard]] bool RenameTo(const std::string& target) noexcept {
    if (::rename(FPath.c_str(), target.c_str()) != 0) return false;
    FPath.clear();
    return true;
  }

 private:
  std::string FPath;  // empty when there is nothing to remove
  int FFd = -1;
};

// Flushes the folder's entry list so that the rename itself survives a power cut. The new
// file is whole either way, so a failure here does not fail the write.
void SyncFolder(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  if (folder.empty()) folder = ".";
  const TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) (void)::fsync(fd.Get());
}

// Replaces the file with a copy that holds the key's new value. False when any step fails;
// the old file is then as it was and no temporary file is left behind.
[[nodiscard]] bool WriteValue(const std::string& path, std::string_view section,
                              std::string_view ident, std::string_view value) {
  if (!IsUsablePath(path)) return false;
  const TFileText old = ReadFileText(path);
  // A file that is there but cannot be read is never replaced: its settings would be lost.
  if (old.Status == TReadStatus::Failed) return false;
  const std::string text = WithValue(old.Text, section, ident, value);
  TTempFile temp(path);
  if (!temp.IsOpen()) return false;
  if (old.Status == TReadStatus::Read && !temp.SetMode(old.Mode)) return false;
  if (!temp.Write(text) || !temp.SyncAndClose() || !temp.RenameTo(path)) return false;
  SyncFolder(path);
  return true;
}

}  // namespace

EIniFileException::EIniFileException(std::string_view fileName)
    : Exception("In " + std::string(fileName) + " kann nicht geschrieben werden") {}

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

const std::string& TIniFile::FileName() const noexcept { return FFileName; }

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  std::string_view value = defaultValue;
  TFileText file;
  if (IsUsablePath(FFileName)) file = ReadFileText(FFileName);
  if (file.Status == TReadStatus::Read) {
    const TLookup found = Find(file.Text, NameOf(section), NameOf(ident));
    if (found.KeyFound) value = found.Value;
  }
  return std::string(value.substr(0, kMaxValueLength));
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t defaultValue) const {
  return ParseInteger(ReadString(section, ident, "")).value_or(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  if (!WriteValue(FFileName, NameOf(section), NameOf(ident), OneLine(value))) {
    throw EIniFileException(FFileName);
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

}  // namespace zelmora
