// Zelmora - network traffic monitor. The usage totals' file: read at start, written at most
// once a minute and at the end.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "sampling/UsageTotals.h"

namespace zelmora {

// The file "Totals.txt" in a folder, and the totals it holds. A file that cannot be read or
// parsed is moved aside under a dated name in the same folder and counting starts afresh; a
// file that cannot be written is not written, and the reason stays readable for the tooltip.
// Nothing here throws to the caller for a file's sake, and nothing shows an error box.
class TUsageStore {
 public:
  static constexpr const char* kFileName = "Totals.txt";
  // A totals file is a few hundred kilobytes even with hundreds of interfaces; anything this
  // large is not one of ours.
  static constexpr std::uintmax_t kMaxFileSize = 64u << 20;

  // folder: with its trailing "/"; empty when no folder can be named (then nothing is kept).
  // mode: what the folder is made with when it is missing at a write.
  explicit TUsageStore(std::string folder, unsigned mode = 0700)
      : FFolder(std::move(folder)), FMode(mode) {}

  // Reads the file (none yet: no totals). now names a damaged file moved aside.
  void Load(std::time_t now);
  // Writes the totals when anything changed since they were last written or read. now is the
  // clock at the write: once its date has held for an hour, days and months too old for it
  // are dropped (see TSettledDate).
  void Save(std::time_t now);

  [[nodiscard]] TUsageTotals& Totals() noexcept { return FTotals; }
  [[nodiscard]] const TUsageTotals& Totals() const noexcept { return FTotals; }
  // The file's full path; empty without a folder.
  [[nodiscard]] std::string FileName() const { return FFolder.empty() ? "" : FFolder + kFileName; }
  // Where a damaged file was moved at Load; empty when none was.
  [[nodiscard]] const std::string& MovedAside() const noexcept { return FMovedAside; }
  // Why the totals are not being saved: one English sentence, empty while they are.
  [[nodiscard]] const std::string& NotSavedReason() const noexcept { return FNotSaved; }

 private:
  void MoveAside(std::time_t now, const std::string& why);

  std::string FFolder;
  unsigned FMode;
  TUsageTotals FTotals;
  std::string FMovedAside;
  std::string FNotSaved;
  TSettledDate FSettledDate;  // the writes' clock
  // A damaged file that could not be moved aside must not be overwritten: what it held
  // would be lost.
  bool FKeepOff = false;
};

}  // namespace zelmora
