// Zelmora - network traffic monitor. The settings file.
#include "platform/IniFiles.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/FileUtils.h"
#include "platform/FileWrite.h"
#include "platform/Language.h"

namespace zelmora {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The settings reader's buffer holds 2048 bytes with the closing NUL: 2047 characters.
constexpr std::size_t kMaxValueLength = 2047;

// A settings file is a few hundred bytes; one larger than 16 MiB is not one to read, nor one
// to write over (a value changed would cost a copy of all of it).
constexpr std::size_t kMaxFileSize = 16u << 20;

// ---- The text ------------------------------------------------------------------------
//
// A file is 8-bit Windows-1252 text, unless it starts with a byte-order mark: after a UTF-8
// mark (as many editors save) the bytes read as if the mark were not there; after a UTF-16LE
// mark (Notepad's "Unicode") the text is UTF-16, and what a read gives back is converted to
// Windows-1252. The parsing below works on either kind of code unit, so a write changes
// one value and keeps every other unit of the file, its mark and its line ends.

template <class C>
using TView = std::basic_string_view<C>;

template <class C>
[[nodiscard]] constexpr bool IsBlank(C c) noexcept {
  return c == C(' ') || c == C('\t');
}

template <class C>
[[nodiscard]] TView<C> TrimBlanks(TView<C> text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text before its first CR, LF or NUL. A name or value goes into one line of the file,
// so a line break in it would add lines of its own, and a NUL would end the line's text
// early (as it ends a C string); this program never passes such text, and the cut only
// makes sure that no call can change the file's other lines or write what reads back as
// something else.
[[nodiscard]] std::string_view OneLine(std::string_view text) noexcept {
  return text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)));
}

// A section or key name as the caller gives it, in the form the file holds names.
[[nodiscard]] std::string_view NameOf(std::string_view name) noexcept {
  return TrimBlanks(OneLine(name));
}

// Windows-1252 text in the file's code units.
template <class C>
[[nodiscard]] std::basic_string<C> Units(std::string_view ansi) {
  if constexpr (std::is_same_v<C, char>) {
    return std::string(ansi);
  } else {
    std::u16string units;
    units.reserve(ansi.size());
    for (const char c : ansi) units += AnsiToUnicode(static_cast<unsigned char>(c));
    return units;
  }
}

// The file's code units as Windows-1252 text; a character the code page lacks (a surrogate
// pair too) becomes one '?'.
template <class C>
[[nodiscard]] std::string Ansi(TView<C> units) {
  if constexpr (std::is_same_v<C, char>) {
    return std::string(units);
  } else {
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
                        units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
      if (pair) ++i;
      text += pair ? '?' : UnicodeToAnsi(units[i]);
    }
    return text;
  }
}

// A name in the file against one the caller wants, by Windows-1252 case folding.
template <class C>
[[nodiscard]] bool SameName(TView<C> inFile, std::string_view wanted) {
  if constexpr (std::is_same_v<C, char>) {
    return AnsiSameText(inFile, wanted);
  } else {
    return inFile.size() == wanted.size() && AnsiSameText(Ansi(inFile), wanted);
  }
}

// One line of the file. Lines end in LF, CR LF or a lone CR; the last one may have no end.
// A NUL byte ends the line's text early: what follows it up to the line end is no part of
// any name or value.
template <class C>
struct TLine {
  TView<C> Text;            // without the line end, up to a NUL
  std::size_t TextEnd = 0;  // offset in the file just after the line's text and anything
                            // after a NUL: where its line end begins
  std::size_t End = 0;      // offset in the file just after the line end
};

template <class C>
[[nodiscard]] TLine<C> LineAt(TView<C> file, std::size_t begin) noexcept {
  constexpr C kEnds[] = {C('\r'), C('\n')};
  TLine<C> line;
  const std::size_t end = file.find_first_of(TView<C>(kEnds, 2), begin);
  line.TextEnd = end == kNone ? file.size() : end;
  line.End = line.TextEnd;
  if (end != kNone) {
    const bool crlf = file[end] == C('\r') && end + 1 < file.size() && file[end + 1] == C('\n');
    line.End += crlf ? 2 : 1;
  }
  line.Text = file.substr(begin, line.TextEnd - begin);
  line.Text = line.Text.substr(0, line.Text.find(C(0)));
  return line;
}

enum class TLineKind { Other, Section, Key };

template <class C>
struct TEntry {
  TLineKind Kind = TLineKind::Other;
  TView<C> Name;               // the section's or key's name, blanks removed
  TView<C> Value;              // key lines: the value, blanks removed
  std::size_t ValueBegin = 0;  // key lines: offset of Value in the line's text
};

// "[Name]" opens a section (text after the "]" does not count; without a "]" the line is no
// heading), "Name=Value" holds a value; a line whose first non-blank character is ";" is a
// comment. Comments, blank lines and any other text are no entry at all: they are only
// carried along.
template <class C>
[[nodiscard]] TEntry<C> ParseLine(TView<C> text) noexcept {
  TEntry<C> entry;
  const TView<C> body = TrimBlanks(text);
  if (body.empty() || body.front() == C(';')) return entry;
  if (body.front() == C('[') && body.find(C(']')) != kNone) {
    const TView<C> name = body.substr(1);
    entry.Kind = TLineKind::Section;
    entry.Name = TrimBlanks(name.substr(0, name.find(C(']'))));
    return entry;
  }
  const std::size_t equals = text.find(C('='));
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
template <class C>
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
  TView<C> Value;
};

// Only the first section of the name counts, and in it only the first key of the name.
template <class C>
[[nodiscard]] TLookup<C> Find(TView<C> file, std::string_view section, std::string_view ident) {
  TLookup<C> found;
  for (std::size_t at = 0; at < file.size();) {
    const TLine<C> line = LineAt(file, at);
    const TEntry<C> entry = ParseLine(line.Text);
    if (entry.Kind == TLineKind::Section) {
      if (found.SectionFound) break;
      if (SameName(entry.Name, section)) {
        found.SectionFound = true;
        found.InsertAt = line.End;
      }
    } else if (entry.Kind == TLineKind::Key && found.SectionFound) {
      found.InsertAt = line.End;
      if (SameName(entry.Name, ident)) {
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

// A value as a read gives it: one pair of matching quotes ("..." or '...') around it is
// taken off, as the Windows profile functions do.
template <class C>
[[nodiscard]] TView<C> Unquoted(TView<C> value) noexcept {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == C('"') || value.front() == C('\''))) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// New lines follow the file's own style: that of its first line end (CR LF, LF or a lone
// CR), LF for a file without one (also a new file).
template <class C>
[[nodiscard]] std::basic_string<C> LineEndOf(TView<C> file) {
  constexpr C kEnds[] = {C('\r'), C('\n')};
  const std::size_t end = file.find_first_of(TView<C>(kEnds, 2));
  if (end == kNone || file[end] == C('\n')) return Units<C>("\n");
  return Units<C>(end + 1 < file.size() && file[end + 1] == C('\n') ? "\r\n" : "\r");
}

// The file's text with the key set to value; every other unit stays as it was.
template <class C>
[[nodiscard]] std::basic_string<C> WithValue(TView<C> file, std::string_view section,
                                             std::string_view ident, std::string_view value) {
  const TLookup<C> found = Find(file, section, ident);
  std::basic_string<C> text;
  if (found.KeyFound) {
    text.append(file.substr(0, found.ValueBegin))
        .append(Units<C>(value))
        .append(file.substr(found.ValueEnd));
    return text;
  }
  const std::basic_string<C> lineEnd = LineEndOf(file);
  const std::size_t at = found.SectionFound ? found.InsertAt : file.size();
  text.append(file.substr(0, at));
  // A last line without its end gets one first. A CR there ends it in a file of lone CRs;
  // in any other it is half of a CR LF.
  if (!text.empty() && text.back() != C('\n') && !(text.back() == C('\r') && lineEnd.size() == 1)) {
    text.append(text.back() == C('\r') ? Units<C>("\n") : lineEnd);
  }
  if (!found.SectionFound) text.append(Units<C>("[" + std::string(section) + "]")).append(lineEnd);
  text.append(Units<C>(std::string(ident) + "=")).append(Units<C>(value)).append(lineEnd);
  text.append(file.substr(at));
  return text;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// UTF-16LE bytes as code units; an odd last byte is left out.
[[nodiscard]] std::u16string Utf16Units(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

[[nodiscard]] std::string Utf16Bytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The value of the key in a whole file's bytes, as Windows-1252 text; nothing when the
// section or the key is missing.
[[nodiscard]] std::optional<std::string> ValueIn(std::string_view file, std::string_view section,
                                                 std::string_view ident) {
  if (file.starts_with(kUtf16LeMark)) {
    const std::u16string units = Utf16Units(file.substr(kUtf16LeMark.size()));
    const TLookup<char16_t> found = Find<char16_t>(units, section, ident);
    if (!found.KeyFound) return std::nullopt;
    return Ansi(Unquoted(found.Value));
  }
  if (file.starts_with(kUtf8Mark)) file.remove_prefix(kUtf8Mark.size());
  const TLookup<char> found = Find(file, section, ident);
  if (!found.KeyFound) return std::nullopt;
  return std::string(Unquoted(found.Value));
}

// The keys of the first section of the name and their values, in the file's order: those a
// read of each key finds (the first of a name), as ValueIn gives them.
template <class C>
[[nodiscard]] std::vector<std::pair<std::string, std::string>> SectionIn(TView<C> file,
                                                                         std::string_view section) {
  std::vector<std::pair<std::string, std::string>> values;
  bool inSection = false;
  for (std::size_t at = 0; at < file.size();) {
    const TLine<C> line = LineAt(file, at);
    const TEntry<C> entry = ParseLine(line.Text);
    if (entry.Kind == TLineKind::Section) {
      if (inSection) break;
      inSection = SameName(entry.Name, section);
    } else if (entry.Kind == TLineKind::Key && inSection) {
      std::string name = Ansi(entry.Name);
      const bool earlier = std::any_of(values.begin(), values.end(), [&](const auto& value) {
        return AnsiSameText(value.first, name);
      });
      if (!earlier) values.emplace_back(std::move(name), Ansi(Unquoted(entry.Value)));
    }
    at = line.End;
  }
  return values;
}

[[nodiscard]] std::vector<std::pair<std::string, std::string>> SectionIn(std::string_view file,
                                                                         std::string_view section) {
  if (file.starts_with(kUtf16LeMark)) {
    const std::u16string units = Utf16Units(file.substr(kUtf16LeMark.size()));
    return SectionIn<char16_t>(units, section);
  }
  if (file.starts_with(kUtf8Mark)) file.remove_prefix(kUtf8Mark.size());
  return SectionIn<char>(file, section);
}

// The line end of a whole file's bytes (see LineEndOf), in the file's own encoding: what the
// write pads a shorter content with when it rewrites the file in place.
[[nodiscard]] std::string LineEndBytes(std::string_view file) {
  if (file.starts_with(kUtf16LeMark)) {
    return Utf16Bytes(LineEndOf<char16_t>(Utf16Units(file.substr(kUtf16LeMark.size()))));
  }
  if (file.starts_with(kUtf8Mark)) file.remove_prefix(kUtf8Mark.size());
  return LineEndOf<char>(file);
}

// A whole file's bytes with the key set to value, in the file's own encoding.
[[nodiscard]] std::string FileWithValue(std::string_view file, std::string_view section,
                                        std::string_view ident, std::string_view value) {
  if (file.starts_with(kUtf16LeMark)) {
    const std::string_view bytes = file.substr(kUtf16LeMark.size());
    const std::u16string units = Utf16Units(bytes);
    return std::string(kUtf16LeMark) +
           Utf16Bytes(WithValue<char16_t>(units, section, ident, value)) +
           std::string(bytes.substr(units.size() * 2));  // an odd last byte, as it was
  }
  if (file.starts_with(kUtf8Mark)) {
    return std::string(kUtf8Mark) + WithValue(file.substr(kUtf8Mark.size()), section, ident, value);
  }
  return WithValue(file, section, ident, value);
}

[[nodiscard]] constexpr int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- The file ------------------------------------------------------------------------

// The settings path goes to the system as a C string: a NUL byte in it would name another
// file, so such a path names none.
[[nodiscard]] bool IsUsablePath(const std::string& path) noexcept {
  return !path.empty() && path.find('\0') == std::string::npos;
}

// The whole file: read; missing (it or its folder does not exist); or there but not to be
// read (not a regular file, larger than kMaxFileSize, an error).
[[nodiscard]] TFileReadResult ReadFile(const std::string& path) {
  return ReadFileContents(path, kMaxFileSize);
}

// Writes the file with the key's new value. False when it cannot be done; the old file is
// then as it was.
[[nodiscard]] bool WriteValue(const std::string& path, std::string_view section,
                              std::string_view ident, std::string_view value) {
  if (!IsUsablePath(path)) return false;
  const TFileReadResult old = ReadFile(path);
  // A file that is there but cannot be read is never replaced: its settings would be lost.
  if (!old.Ok() && !old.Missing()) return false;
  const std::string text = FileWithValue(old.Contents, section, ident, value);
  // A file the next start would not read (ReadFile's limit) is not written.
  if (text.size() > kMaxFileSize) return false;
  return WriteFileContents(path, text, LineEndBytes(text)).Ok();
}

}  // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) noexcept {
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

EIniFileException::EIniFileException(std::string_view fileName)
    : Exception(Substitute(TrUtf8("Files", "Cannot write to %1"), {FileNameText(fileName)})) {}

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

const std::string& TIniFile::FileName() const noexcept { return FFileName; }

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  std::optional<std::string> value;
  if (IsUsablePath(FFileName)) {
    const TFileReadResult file = ReadFile(FFileName);
    if (file.Ok()) value = ValueIn(file.Contents, NameOf(section), NameOf(ident));
  }
  if (!value) value = std::string(defaultValue);
  if (value->size() > kMaxValueLength) value->resize(kMaxValueLength);
  return std::move(*value);
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  if (IsUsablePath(FFileName)) {
    const TFileReadResult file = ReadFile(FFileName);
    if (file.Ok()) values = SectionIn(file.Contents, NameOf(section));
  }
  for (auto& [name, value] : values) {
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  }
  return values;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t defaultValue) const {
  return ParseIniInteger(ReadString(section, ident, "")).value_or(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  value = OneLine(value);
  // A value in a pair of quotes would read back without them, and one with blanks around it
  // without those: one more pair of quotes (the value's own kind, else double) keeps it whole.
  const bool inQuotes = Unquoted(value).size() != value.size();
  std::string quoted;
  if (inQuotes || (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())))) {
    const char quote = inQuotes ? value.front() : '"';
    quoted.append(1, quote).append(value).append(1, quote);
    value = quoted;
  }
  if (!WriteValue(FFileName, NameOf(section), NameOf(ident), value)) {
    throw EIniFileException(FFileName);
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

}  // namespace zelmora
