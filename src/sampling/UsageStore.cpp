// Zelmora - network traffic monitor. The usage totals' file.
#include "sampling/UsageStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/FileUtils.h"
#include "platform/FileWrite.h"
#include "platform/Language.h"

namespace zelmora {

namespace fs = std::filesystem;

namespace {

// "2026-12-17-083512": when a damaged file was moved aside, in local time.
[[nodiscard]] std::string Stamp(std::time_t when) {
  char text[32] = "unknown-time";
  if (const std::tm* local = std::localtime(&when)) {
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", local);
  }
  return text;
}

// "Totals are not being saved: " and the reason (UTF-8: it may name a file).
[[nodiscard]] std::string NotSaved(const std::string& reason) {
  return Substitute(TrUtf8("Totals", "Totals are not being saved: %1"), {reason});
}

}  // namespace

std::string WhyUnreadable(const TFileReadResult& file, const std::string& path,
                          std::size_t maxFileSize) {
  if (file.Path != path) return file.Reason();
  if (file.Error == EFBIG) {
    return Substitute(TrUtf8("Totals", "larger than %1"), {FormatAmount(maxFileSize)});
  }
  if (file.Error == EISDIR || file.Error == EINVAL) return TrUtf8("Totals", "not a regular file");
  return ErrorDescription(file.Error);
}

void TUsageStore::Load(std::time_t now, const TSystemIdentity& system) {
  FTotals = {};
  FMovedAside.clear();
  FNotSaved.clear();
  FKeepOff = false;
  FSystem = system;
  FCatchUp = TCatchUp({}, system);
  FSavedReadings.clear();
  if (FFolder.empty()) {
    FNotSaved = NotSaved(TrUtf8("Totals", "no folder to keep them in (no home folder)."));
    FKeepOff = true;
    return;
  }
  const TFileReadResult file = ReadFileContents(FileName(), FMaxFileSize);
  if (file.Missing()) return;  // the first run: nothing yet
  // An error about a folder or a link on the way leaves no file of ours to move aside, and a
  // write would meet the same error.
  if (!file.Ok() && fs::path(file.Path).filename() != kFileName) {
    FNotSaved = NotSaved(file.Reason());
    FKeepOff = true;
    return;
  }
  std::string why;
  if (!file.Ok()) {
    why = WhyUnreadable(file, FileName(), FMaxFileSize);
  } else {
    int badLine = 0;
    // Another machine's part of a shared file is not read: it is kept as it stands at each
    // write (Save).
    const std::string own = SplitByMachine(file.Contents, system.MachineId).Own;
    if (std::optional<TUsageTotals> totals = TUsageTotals::Parse(own, &badLine)) {
      // Nothing is dropped here: the clock at a start may be far ahead (a machine whose clock
      // battery is flat, a time server's bad answer), and the first write follows at once.
      // Old days go at a write, by a date the clock has kept (TSettledDate).
      FTotals = std::move(*totals);
      FTotals.MarkSaved();
      const std::vector<TReading> readings = ParseReadings(own);
      FCatchUp = TCatchUp(readings, system);
      FSavedReadings = FormatReadings(readings);
      return;
    }
    why = Substitute(TrUtf8("Totals", "line %1 cannot be read"), {std::to_string(badLine)});
  }
  MoveAside(now, why);
}

void TUsageStore::MoveAside(std::time_t now, const std::string& why) {
  // Totals-damaged-2026-12-17-083512.txt, and -2, -3 ... when a start within the same second
  // found a damaged file too. A file that is there is never replaced.
  const std::string base = "Totals-damaged-" + Stamp(now);
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string aside = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".txt";
    const TFileWriteResult moved = RenameFile(FileName(), aside);
    if (moved.Error == EEXIST) continue;
    if (moved.Ok()) {
      FMovedAside = FFolder + aside;
      return;
    }
    FNotSaved = NotSaved(Substitute(TrUtf8("Totals", "%1 (%2) could not be moved aside: %3."),
                                    {FileNameText(FileName()), why, moved.Reason()}));
    FKeepOff = true;
    return;
  }
  FNotSaved = NotSaved(Substitute(TrUtf8("Totals", "%1 (%2) could not be moved aside."),
                                  {FileNameText(FileName()), why}));
  FKeepOff = true;
}

TUsage TUsageStore::CatchUp(const TInterfaceCounters& seen,
                            const std::vector<TInterfaceCounters>& table, TDate today) {
  const TUsage moved = FCatchUp.Take(seen, table);
  FTotals.AddCaughtUp(seen.Name, today, moved.In, moved.Out);
  return moved;
}

std::string TUsageStore::ReadingsText() const {
  if (!Counters) return {};
  std::vector<TReading> readings;
  for (TInterfaceCounters& counters : Counters())
    readings.push_back({FSystem, std::move(counters)});
  return FormatReadings(readings);
}

std::string TUsageStore::Text(const std::string& readings, const std::string& others) {
  // A file over the limit would not be read at the next start. The totals make room for the
  // readings (KeepWithin); readings too large for even a file without totals are left out,
  // which only costs the next start what moved while the program was closed. Other machines'
  // parts are theirs: they stay whole. The sizes are counted, not written out: the text is
  // made once, at the limit too.
  const std::string machine = MachineLine(FSystem.MachineId);
  const std::size_t limit = FMaxFileSize - std::min(FMaxFileSize, machine.size() + others.size());
  const bool readingsFit = TUsageTotals().FormatSize() + readings.size() <= limit;
  const std::size_t readingsSize = readingsFit ? readings.size() : 0;
  if (FTotals.FormatSize() + readingsSize > limit) {
    // The interfaces present now are the last to lose anything.
    const std::vector<TInterfaceCounters> counters =
        Counters ? Counters() : std::vector<TInterfaceCounters>{};
    std::vector<std::string_view> present;
    present.reserve(counters.size());
    for (const TInterfaceCounters& interface : counters) present.push_back(interface.Name);
    FTotals.KeepWithin(limit - std::min(limit, readingsSize), present);
  }
  std::string text = FTotals.Format();
  if (readingsFit) text += readings;
  return machine.empty() && others.empty() ? text : machine + text + others;
}

void TUsageStore::Save(std::time_t now) {
  if (const std::optional<TDate> settled = FSettledDate.Read(now)) FTotals.Prune(*settled);
  if (FKeepOff) return;
  // Counters that moved make a write worth it even without new totals: the first readings of
  // an idle run, an interface that came.
  std::string readings = ReadingsText();
  if (!FTotals.Changed() && readings == FSavedReadings) return;
  // Another machine that shares the folder (a home on NFS) may have written its part since:
  // it is taken from the file as it is now. A file that cannot be read now is not written
  // over, so that no machine's part is lost.
  const TFileReadResult current = ReadFileContents(FileName(), FMaxFileSize);
  if (!current.Ok() && !current.Missing()) {
    FNotSaved = NotSaved(current.Reason());
    return;
  }
  const std::string others =
      current.Ok() ? SplitByMachine(current.Contents, FSystem.MachineId).Others : std::string();
  // The folder may have gone since the start (a user who cleans up): make it again. A folder
  // that is not made is the reason the tooltip gives.
  TFileWriteResult result = MakeFolders(FFolder, FMode);
  if (result.Ok()) result = WriteFileContents(FileName(), Text(readings, others), "\n");
  if (!result.Ok()) {
    FNotSaved = NotSaved(result.Reason());
    return;
  }
  FNotSaved.clear();
  FTotals.MarkSaved();
  FSavedReadings = std::move(readings);
}

}  // namespace zelmora
