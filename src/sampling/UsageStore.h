// Zelmora - network traffic monitor. The usage totals' file: read at start, written at most
// once a minute and at the end.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileWrite.h"
#include "sampling/Readings.h"
#include "sampling/UsageTotals.h"

namespace zelmora {

// Why a totals file at path that is there cannot be read (its read gave file): a folder or a
// link on the way, the size over maxFileSize, something that is no file, or the system's own
// error. One short sentence in the user's language and in UTF-8.
[[nodiscard]] std::string WhyUnreadable(const TFileReadResult& file, const std::string& path,
                                        std::size_t maxFileSize);

// The file "Totals.txt" in a folder, and the totals it holds, followed by the readings of the
// interfaces' counters at the write (Readings.h), from which the next start tells what they
// moved while the program was closed. It is read and written through
// ReadFileContents and WriteFileContents (FileWrite.h), which follow the same links. A file that
// cannot be read (any error, a size over the limit) or parsed is moved aside under a dated
// name in the same folder and counting starts afresh; one that cannot be moved aside, or a
// folder on the way that cannot be read, is left alone and not written this run. A file that
// cannot be written is not written. Either way the reason stays readable for the tooltip.
// Machines that share the folder (a home folder on NFS) each keep their own part of the file
// (TMachineParts): the totals are this machine's, and a write keeps the others' parts as the
// file holds them then.
// Nothing here throws to the caller for a file's sake, and nothing shows an error box.
class TUsageStore {
 public:
  static constexpr const char* kFileName = "Totals.txt";
  // The most a totals file holds, on either side: a write keeps within it by dropping lines,
  // the interfaces no longer present first (TUsageTotals::KeepWithin), and a larger file is
  // none of ours. A totals file is a few hundred kilobytes with hundreds of interfaces; a
  // container host that makes some 20,000 of them within the 62 days kept reaches 64 MiB.
  static constexpr std::size_t kMaxFileSize = 64u << 20;

  // folder: with its trailing "/"; empty when no folder can be named (then nothing is kept).
  // mode: what the folder is made with when it is missing at a write. maxFileSize: the limit
  // kept on both sides (tests give a small one).
  explicit TUsageStore(std::string folder, unsigned mode = 0700,
                       std::size_t maxFileSize = kMaxFileSize)
      : FFolder(std::move(folder)), FMode(mode), FMaxFileSize(maxFileSize) {}

  // Reads the file (none yet: no totals). now names a damaged file moved aside. system is
  // this run's: the readings written are its, and the file's readings that pair with it are
  // what CatchUp goes by.
  void Load(std::time_t now, const TSystemIdentity& system = {});
  // Writes the totals and the readings when either changed since they were last written or
  // read, within the size limit. now is the clock at the write: once its date has held for an
  // hour, days and months too old for it are dropped (see TSettledDate).
  void Save(std::time_t now);
  // Adds to the day and month of today what the interface moved while the program was
  // closed, by the readings the file held at Load (see TCatchUp), and returns it. For an
  // interface's first sight in a run; table is every interface present now.
  TUsage CatchUp(const TInterfaceCounters& seen, const std::vector<TInterfaceCounters>& table,
                 TDate today);

  // The counters a write keeps: those of every interface present, as of the last tick whose
  // bytes the totals hold. Unset: none are kept.
  std::function<std::vector<TInterfaceCounters>()> Counters;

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
  // The readings' lines of the counters now.
  [[nodiscard]] std::string ReadingsText() const;
  // The file's text, within the size limit: this machine's line, the totals, the readings'
  // lines, then the other machines' parts (others) as they stand. The totals lose lines
  // (KeepWithin, with the names that Counters gives as present) when they would not fit;
  // readings that would not fit beside the bare header are left out.
  [[nodiscard]] std::string Text(const std::string& readings, const std::string& others);

  std::string FFolder;
  unsigned FMode;
  std::size_t FMaxFileSize;
  TUsageTotals FTotals;
  std::string FMovedAside;
  std::string FNotSaved;
  TSettledDate FSettledDate;   // the writes' clock
  TSystemIdentity FSystem;     // this run's, from Load
  TCatchUp FCatchUp{{}, {}};   // the file's readings at Load
  std::string FSavedReadings;  // the readings' lines last written or read
  // A file that could not be read and could not be moved aside must not be overwritten: what
  // it held would be lost.
  bool FKeepOff = false;
};

}  // namespace zelmora
