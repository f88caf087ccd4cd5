// Zelmora - network traffic monitor. Readings of the kernel's interface counters, kept with the
// usage totals, and the bytes those counters moved while the program was closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampling/UsageTotals.h"

namespace zelmora {

// Which kernel counted: the machine, the kernel's boot, and the network namespace. The
// counters of two readings can be compared only when all three are known and the same
// (within one boot, one namespace numbers its interfaces once), or, across a boot, when the
// machine and the namespace are. Each part is nullopt when it could not be read.
struct TSystemIdentity {
  std::optional<std::string> MachineId;       // the text of /etc/machine-id
  std::optional<std::string> BootId;          // /proc/sys/kernel/random/boot_id
  std::optional<std::uint64_t> NetNamespace;  // the inode number of /proc/self/ns/net
  friend bool operator==(const TSystemIdentity&, const TSystemIdentity&) = default;
};

// One interface and its two counters, as the kernel gives them: one row of the current table.
struct TInterfaceCounters {
  std::uint32_t Index = 0;  // the kernel's interface index (from 1)
  std::string Name;
  std::uint64_t In = 0;   // bytes received
  std::uint64_t Out = 0;  // bytes sent
  friend bool operator==(const TInterfaceCounters&, const TInterfaceCounters&) = default;
};

// One interface's counters as they were at a write of the totals file, and who counted them.
struct TReading {
  TSystemIdentity System;
  TInterfaceCounters Interface;
  friend bool operator==(const TReading&, const TReading&) = default;
};

// The readings' lines of the totals file, one per reading, in the order given:
//   #@reading <tab> machine ID <tab> boot ID <tab> namespace inode <tab> index <tab> name
//   <tab> bytes in <tab> bytes out
// They are comments to a reader of the totals, which skips them. A reading that could not be
// read back is left out: one whose system is not wholly known (it could never be paired), an
// empty ID, an ID or name that holds a tab, CR or LF, or index 0.
[[nodiscard]] std::string FormatReadings(const std::vector<TReading>& readings);
// The readings in a whole totals text, in their order. Every other line is skipped, and so is a
// reading's line that is not well formed: another number of fields, an empty ID, a number that
// is not decimal or out of its range, index 0. A name may hold any byte but tab, CR and LF;
// lines may end in CRLF.
[[nodiscard]] std::vector<TReading> ParseReadings(std::string_view text);

// The parts of a totals file that several machines share (a home folder on NFS): each
// machine's part begins with its machine line,
//   #@machine <tab> machine ID
// and holds that machine's totals and readings; a machine reads and writes its own part and
// keeps every other part as it stands. The lines before the first machine line were written
// by a program that kept no parts: they are this machine's, unless the readings among them are
// all of other machines (then the first of those machines').
struct TMachineParts {
  // This machine's lines, each other line left empty (its line end kept), so that a line's
  // number is that of the file.
  std::string Own;
  // Every other machine's part, each beginning with its machine line, in the file's order.
  std::string Others;
};
// Splits a totals text by machine. Without a machine ID of its own, this machine's lines are
// those before the first machine line.
[[nodiscard]] TMachineParts SplitByMachine(std::string_view text,
                                           const std::optional<std::string>& machineId);
// The machine line of machineId, with its line end; empty without a machine ID, or with one
// that cannot be a field.
[[nodiscard]] std::string MachineLine(const std::optional<std::string>& machineId);

// This system's identity, read from these files (tests name others). Each file is read with
// its line end taken off; one that cannot be read, is empty, or holds a tab, CR or LF besides
// its one line end, is unknown. The namespace is the inode number of what its path names (the
// kernel's link there names the namespace); unknown when that cannot be looked up.
[[nodiscard]] TSystemIdentity ReadIdentity(
    const std::string& machineIdPath = "/etc/machine-id",
    const std::string& bootIdPath = "/proc/sys/kernel/random/boot_id",
    const std::string& netNamespacePath = "/proc/self/ns/net");

// The bytes each interface moved while the program was closed, from the readings of the last
// write and the counters now. Each reading is spent at its first use, so that no byte counts
// twice over the run. For an interface seen for the first time in this run:
// - a reading of another machine or namespace adds nothing, and so does any reading when a
//   part of the system, the reading's or this run's, is unknown;
// - a reading of this boot pairs by index, which an interface keeps when it is renamed: each
//   counter adds what it grew, or, when it is below the reading, all of its value (that
//   counter was reset since; the other may not have been). An index without a reading whose
//   name had a reading, with an index no longer present, was made anew: its counters are all
//   its bytes. Anything else adds nothing;
// - a reading of an earlier boot pairs by name, and the counters are all the interface's bytes
//   (since the boot, or since it was made). Readings of an earlier boot beside those of this
//   boot are spent: a run in this boot wrote the later ones, and took the earlier ones then.
// An interface without any reading adds nothing, also one that was made while the program was
// closed: only what a reading vouches for is added.
class TCatchUp {
 public:
  TCatchUp(const std::vector<TReading>& stored, const TSystemIdentity& now);

  // What to add for the interface seen; table is every interface present now (holding seen),
  // which tells the indexes that are gone.
  [[nodiscard]] TUsage Take(const TInterfaceCounters& seen,
                            const std::vector<TInterfaceCounters>& table);
  // Take for each interface of the table in turn: what to add at start, row k for row k.
  [[nodiscard]] std::vector<TUsage> TakeAll(const std::vector<TInterfaceCounters>& table);

 private:
  enum class TPairing { None, ByIndex, ByName };
  struct TStored {
    TInterfaceCounters Interface;
    TPairing Pairing = TPairing::None;
    bool Spent = false;
  };
  [[nodiscard]] static TPairing PairingOf(const TSystemIdentity& then, const TSystemIdentity& now);
  // This boot's reading of the index, spent or not.
  [[nodiscard]] TStored* OfIndex(std::uint32_t index);
  // An unspent reading of this boot with the name and an index that the table does not hold.
  [[nodiscard]] TStored* MadeAnew(std::string_view name,
                                  const std::vector<TInterfaceCounters>& table);
  // An unspent reading of an earlier boot with the name.
  [[nodiscard]] TStored* OfName(std::string_view name);

  std::vector<TStored> FStored;  // the readings that pair with this run's system
};

}  // namespace zelmora
