// Zelmora - network traffic monitor. Readings of the interface counters, and the catch-up.
#include "sampling/Readings.h"

#include <algorithm>
#include <utility>

#include "platform/FileUtils.h"
#include "platform/FileWrite.h"

namespace zelmora {

namespace {

constexpr std::string_view kMarker = "#@reading";
constexpr std::string_view kMachineMarker = "#@machine\t";
// The marker and the seven fields after it.
constexpr int kFields = 8;
// The identity files hold one short line (a machine ID is 32 hex digits, a boot ID a 36-byte
// UUID); anything larger than a page is none of theirs.
constexpr std::size_t kMaxIdentityFileSize = 4096;

// Whether text can be one field of a line: a tab would split it, CR or LF end the line.
[[nodiscard]] bool FitsAField(std::string_view text) noexcept {
  return text.find_first_of("\t\r\n") == std::string_view::npos;
}

[[nodiscard]] bool IsKnownId(const std::optional<std::string>& id) noexcept {
  return id.has_value() && !id->empty() && FitsAField(*id);
}

[[nodiscard]] bool IsKnown(const TSystemIdentity& system) noexcept {
  return IsKnownId(system.MachineId) && IsKnownId(system.BootId) && system.NetNamespace.has_value();
}

[[nodiscard]] bool IsWritable(const TReading& reading) noexcept {
  return IsKnown(reading.System) && reading.Interface.Index != 0 &&
         FitsAField(reading.Interface.Name);
}

// The reading of one line, when it is a well-formed reading's line (without its line end).
[[nodiscard]] std::optional<TReading> ParseLine(std::string_view line) {
  std::string_view fields[kFields];
  for (int i = 0; i < kFields; ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i == kFields - 1)) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  }
  TReading reading;
  std::uint64_t netNamespace = 0;
  TInterfaceCounters& interface = reading.Interface;
  // The line's end is gone, but a CR may stand within a field; FormatReadings writes none.
  if (fields[0] != kMarker || fields[1].empty() || fields[2].empty() || !FitsAField(fields[1]) ||
      !FitsAField(fields[2]) || !FitsAField(fields[5]) ||
      !ParseDecimal(fields[3], 0, netNamespace) || !ParseDecimal(fields[4], 0, interface.Index) ||
      interface.Index == 0 || !ParseDecimal(fields[6], 0, interface.In) ||
      !ParseDecimal(fields[7], 0, interface.Out)) {
    return std::nullopt;
  }
  reading.System = {std::string(fields[1]), std::string(fields[2]), netNamespace};
  interface.Name = fields[5];
  return reading;
}

// The one line of a small file, without its line end; nullopt when the file cannot be read or
// holds no such line.
[[nodiscard]] std::optional<std::string> ReadId(const std::string& path) {
  TFileReadResult file = ReadFileContents(path, kMaxIdentityFileSize);
  if (!file.Ok()) return std::nullopt;
  std::string& text = file.Contents;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty() || !FitsAField(text)) return std::nullopt;
  return std::move(text);
}

// What a counter moved since its reading: its growth, or all of its value when it went back
// (it was reset since, and counted from 0 again).
[[nodiscard]] std::uint64_t Moved(std::uint64_t now, std::uint64_t then) noexcept {
  return now >= then ? now - then : now;
}

}  // namespace

std::string FormatReadings(const std::vector<TReading>& readings) {
  std::string text;
  for (const TReading& reading : readings) {
    if (!IsWritable(reading)) continue;
    const TInterfaceCounters& interface = reading.Interface;
    for (const std::string& field :
         {std::string(kMarker), *reading.System.MachineId, *reading.System.BootId,
          std::to_string(*reading.System.NetNamespace), std::to_string(interface.Index),
          interface.Name, std::to_string(interface.In)}) {
      text += field;
      text += '\t';
    }
    text += std::to_string(interface.Out);
    text += '\n';
  }
  return text;
}

std::vector<TReading> ParseReadings(std::string_view text) {
  std::vector<TReading> readings;
  // A reading's line starts with '#', which the lines of totals hold nowhere but within a name.
  // So the search goes from one '#' to the next, which passes over the hundreds of thousands
  // of lines of a large file's totals in one memchr instead of splitting each into a line.
  for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at)) {
    const std::size_t end = text.find('\n', at);
    if (at == 0 || text[at - 1] == '\n') {
      std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with(kMarker)) {
        if (std::optional<TReading> reading = ParseLine(line)) {
          readings.push_back(std::move(*reading));
        }
      }
    }
    // A '#' within a line, or a line taken: the next one to look at is after it.
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return readings;
}

namespace {

// The lines of text, each with its line end (the last one may have none).
template <class TOnLine>
void ForEachLine(std::string_view text, TOnLine&& onLine) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    onLine(text.substr(0, length));
    text.remove_prefix(length);
  }
}

// The line without its line end (LF or CRLF).
[[nodiscard]] std::string_view Bare(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The machine ID of a machine line; nullopt for any other line.
[[nodiscard]] std::optional<std::string_view> MachineOf(std::string_view line) noexcept {
  line = Bare(line);
  if (line.substr(0, kMachineMarker.size()) != kMachineMarker) return std::nullopt;
  return line.substr(kMachineMarker.size());
}

}  // namespace

std::string MachineLine(const std::optional<std::string>& machineId) {
  if (!IsKnownId(machineId)) return {};
  return std::string(kMachineMarker) + *machineId + "\n";
}

TMachineParts SplitByMachine(std::string_view text, const std::optional<std::string>& machineId) {
  const bool known = IsKnownId(machineId);
  // Whose the lines before the first machine line are: this machine's, unless their readings
  // are all of others.
  std::optional<std::string> firstOwner;
  bool ownReading = false;
  bool inFirstPart = true;
  ForEachLine(text, [&](std::string_view line) {
    if (!inFirstPart || line.empty() || line.front() != '#') return;
    if (MachineOf(line)) {
      inFirstPart = false;
    } else if (const std::optional<TReading> reading = ParseLine(Bare(line))) {
      if (known && reading->System.MachineId == machineId) ownReading = true;
      if (!firstOwner) firstOwner = reading->System.MachineId;
    }
  });
  const bool firstIsOwn = !known || ownReading || !firstOwner;
  TMachineParts parts;
  parts.Own.reserve(text.size());
  if (!firstIsOwn) parts.Others = MachineLine(firstOwner);
  bool own = firstIsOwn;
  ForEachLine(text, [&](std::string_view line) {
    if (const std::optional<std::string_view> machine = MachineOf(line)) {
      own = known && *machine == *machineId;
      if (!own && !parts.Others.empty() && parts.Others.back() != '\n') parts.Others += '\n';
    }
    if (own) {
      parts.Own += MachineOf(line) ? std::string_view("\n") : line;
    } else {
      parts.Own += '\n';
      parts.Others += line;
    }
  });
  if (!parts.Others.empty() && parts.Others.back() != '\n') parts.Others += '\n';
  return parts;
}

TSystemIdentity ReadIdentity(const std::string& machineIdPath, const std::string& bootIdPath,
                             const std::string& netNamespacePath) {
  return {ReadId(machineIdPath), ReadId(bootIdPath), FileInode(netNamespacePath)};
}

TCatchUp::TCatchUp(const std::vector<TReading>& stored, const TSystemIdentity& now) {
  bool thisBoot = false;
  for (const TReading& reading : stored) {
    const TPairing pairing = PairingOf(reading.System, now);
    // Index 0 is how a table says it does not know the index: nothing to pair.
    if (pairing == TPairing::None || reading.Interface.Index == 0) continue;
    FStored.push_back({reading.Interface, pairing});
    thisBoot = thisBoot || pairing == TPairing::ByIndex;
  }
  if (thisBoot) {
    std::erase_if(FStored, [](const TStored& s) { return s.Pairing == TPairing::ByName; });
  }
}

TCatchUp::TPairing TCatchUp::PairingOf(const TSystemIdentity& then, const TSystemIdentity& now) {
  if (!IsKnown(then) || !IsKnown(now) || then.MachineId != now.MachineId ||
      then.NetNamespace != now.NetNamespace) {
    return TPairing::None;
  }
  return then.BootId == now.BootId ? TPairing::ByIndex : TPairing::ByName;
}

TCatchUp::TStored* TCatchUp::OfIndex(std::uint32_t index) {
  const auto found = std::find_if(FStored.begin(), FStored.end(), [&](const TStored& s) {
    return s.Pairing == TPairing::ByIndex && s.Interface.Index == index;
  });
  return found != FStored.end() ? &*found : nullptr;
}

TCatchUp::TStored* TCatchUp::MadeAnew(std::string_view name,
                                      const std::vector<TInterfaceCounters>& table) {
  const auto present = [&](std::uint32_t index) {
    return std::any_of(table.begin(), table.end(),
                       [&](const TInterfaceCounters& row) { return row.Index == index; });
  };
  const auto found = std::find_if(FStored.begin(), FStored.end(), [&](const TStored& s) {
    return s.Pairing == TPairing::ByIndex && !s.Spent && s.Interface.Name == name &&
           !present(s.Interface.Index);
  });
  return found != FStored.end() ? &*found : nullptr;
}

TCatchUp::TStored* TCatchUp::OfName(std::string_view name) {
  const auto found = std::find_if(FStored.begin(), FStored.end(), [&](const TStored& s) {
    return s.Pairing == TPairing::ByName && !s.Spent && s.Interface.Name == name;
  });
  return found != FStored.end() ? &*found : nullptr;
}

TUsage TCatchUp::Take(const TInterfaceCounters& seen,
                      const std::vector<TInterfaceCounters>& table) {
  if (TStored* same = OfIndex(seen.Index)) {
    if (same->Spent) return {};
    same->Spent = true;
    return {Moved(seen.In, same->Interface.In), Moved(seen.Out, same->Interface.Out)};
  }
  TStored* earlier = MadeAnew(seen.Name, table);
  if (earlier == nullptr) earlier = OfName(seen.Name);
  if (earlier == nullptr) return {};
  earlier->Spent = true;
  return {seen.In, seen.Out};
}

std::vector<TUsage> TCatchUp::TakeAll(const std::vector<TInterfaceCounters>& table) {
  std::vector<TUsage> added;
  added.reserve(table.size());
  for (const TInterfaceCounters& row : table) added.push_back(Take(row, table));
  return added;
}

}  // namespace zelmora
