// Zelmora - network traffic monitor. The usage totals' file.
#include "sampling/UsageStore.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FileUtils.h"
#include "platform/FileWrite.h"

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

// Why a file that is there cannot be read, for the tooltip.
[[nodiscard]] std::string WhyUnreadable(const TFileReadResult& file, std::size_t maxFileSize) {
  if (file.Error == EFBIG) return "larger than " + FormatAmount(maxFileSize);
  if (file.Error == EISDIR || file.Error == EINVAL) return "not a regular file";
  return std::generic_category().message(file.Error);
}

}  // namespace

void TUsageStore::Load(std::time_t now) {
  FTotals = {};
  FMovedAside.clear();
  FNotSaved.clear();
  FKeepOff = false;
  if (FFolder.empty()) {
    FNotSaved = "Totals are not being saved: no folder to keep them in (no home folder).";
    FKeepOff = true;
    return;
  }
  const TFileReadResult file = ReadFileContents(FileName(), FMaxFileSize);
  if (file.Missing()) return;  // the first run: nothing yet
  // An error about a folder or a link on the way leaves no file of ours to move aside, and a
  // write would meet the same error.
  if (!file.Ok() && fs::path(file.Path).filename() != kFileName) {
    FNotSaved = "Totals are not being saved: " + file.Reason();
    FKeepOff = true;
    return;
  }
  std::string why;
  if (!file.Ok()) {
    why = WhyUnreadable(file, FMaxFileSize);
  } else {
    int badLine = 0;
    if (std::optional<TUsageTotals> totals = TUsageTotals::Parse(file.Contents, &badLine)) {
      FTotals = std::move(*totals);
      FTotals.Prune(LocalDate(now));
      FTotals.MarkSaved();
      return;
    }
    why = "line " + std::to_string(badLine) + " cannot be read";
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
    FNotSaved = "Totals are not being saved: " + FileNameText(FileName()) + " (" + why +
                ") could not be moved aside: " + moved.Reason() + ".";
    FKeepOff = true;
    return;
  }
  FNotSaved = "Totals are not being saved: " + FileNameText(FileName()) + " (" + why +
              ") could not be moved aside.";
  FKeepOff = true;
}

std::string TUsageStore::Text() {
  std::string text = FTotals.Format();
  if (text.size() <= FMaxFileSize) return text;
  FTotals.KeepWithin(FMaxFileSize);
  return FTotals.Format();
}

void TUsageStore::Save(std::time_t now) {
  if (const std::optional<TDate> settled = FSettledDate.Read(now)) FTotals.Prune(*settled);
  if (FKeepOff || !FTotals.Changed()) return;
  // The folder may have gone since the start (a user who cleans up): make it again. A folder
  // that is not made is the reason the tooltip gives.
  TFileWriteResult result = MakeFolders(FFolder, FMode);
  if (result.Ok()) result = WriteFileContents(FileName(), Text(), "\n");
  if (!result.Ok()) {
    FNotSaved = "Totals are not being saved: " + result.Reason();
    return;
  }
  FNotSaved.clear();
  FTotals.MarkSaved();
}

}  // namespace zelmora
