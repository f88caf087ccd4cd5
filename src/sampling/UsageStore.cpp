// Zelmora - network traffic monitor. The usage totals' file.
#include "sampling/UsageStore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  const std::string path = FileName();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return;  // the first run: nothing yet
  std::string text;
  std::string why;
  if (error) {
    why = error.message();
  } else if (!fs::is_regular_file(status)) {
    why = "not a regular file";
  } else if (fs::file_size(path, error) > kMaxFileSize || error) {
    why = error ? error.message() : "too large";
  } else {
    std::ifstream file(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) why = "cannot be read";
    if (!file.is_open()) why = "cannot be opened";
  }
  if (why.empty()) {
    int badLine = 0;
    if (std::optional<TUsageTotals> totals = TUsageTotals::Parse(text, &badLine)) {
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
  const std::string base = FFolder + "Totals-damaged-" + Stamp(now);
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string aside = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".txt";
    std::error_code error;
    if (fs::symlink_status(aside, error).type() != fs::file_type::not_found) continue;
    fs::rename(FileName(), aside, error);
    if (!error) {
      FMovedAside = aside;
      return;
    }
    FNotSaved = "Totals are not being saved: " + FileNameText(FileName()) + " (" + why +
                ") could not be moved aside: " + error.message() + ".";
    FKeepOff = true;
    return;
  }
  FNotSaved = "Totals are not being saved: " + FileNameText(FileName()) + " (" + why +
              ") could not be moved aside.";
  FKeepOff = true;
}

void TUsageStore::Save(std::time_t now) {
  if (const std::optional<TDate> settled = FSettledDate.Read(now)) FTotals.Prune(*settled);
  if (FKeepOff || !FTotals.Changed()) return;
  // The folder may have gone since the start (a user who cleans up): make it again.
  (void)ForceDirectories(FFolder, FMode);
  const FileWriteResult result = WriteFileContents(FileName(), FTotals.Format());
  if (!result.Ok()) {
    FNotSaved = "Totals are not being saved: " + result.Reason();
    return;
  }
  FNotSaved.clear();
  FTotals.MarkSaved();
}

}  // namespace zelmora
