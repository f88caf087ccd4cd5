// Zelmora - network traffic monitor. Per-interface byte counts, one tick at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ExtCtrls.h"
#include "platform/IPHLPAPI.h"
#include "platform/StdCtrls.h"
#include "sampling/Readings.h"

namespace zelmora {

// The statistics of one interface row: the counters as read at the last sample and the
// bytes of the last tick (0 after start-up). All unsigned 64-bit, like the row's counters.
struct TStatRec {
  std::uint64_t CounterIn = 0;
  std::uint64_t CounterOut = 0;
  std::uint64_t DeltaIn = 0;
  std::uint64_t DeltaOut = 0;
};

// Element k belongs to item k of the interface list: the interfaces of the start-up snapshot
// in its order, then each interface that appeared later, in the order first seen.
using TStatArr = std::vector<TStatRec>;

// The window unit's globals that sampling writes: the table and the selected interface's
// figures of the last sample (bytes per tick, and their hundredths for the charts).
struct TSamplingGlobals {
  TStatArr& Stats;
  std::int64_t& RateIn;
  std::int64_t& RateOut;
  std::int64_t& TrendIn;
  std::int64_t& TrendOut;
};

// The text of a row's description: its first dwDescrLen - 1 bytes (none for a length of 0
// or 1), blanks and control characters removed from both ends.
[[nodiscard]] std::string RowDescription(const MIB_IFROW& row);
// The same text, as a view into the row.
[[nodiscard]] std::string_view RowDescriptionView(const MIB_IFROW& row) noexcept;

// The counters of a snapshot's row, as the usage totals take them.
[[nodiscard]] TInterfaceCounters CountersOf(const MIB_IFROW& row);

// What one snapshot brought beside the records and the selected interface's figures: the bytes
// each interface moved since the last snapshot, and the interfaces seen for the first time in
// this run. Names are views into the sampler's records, valid until its next snapshot.
struct TSampleTick {
  struct TMoved {
    std::string_view Name;
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    std::size_t Record = 0;  // its element of Stats and item of the interface list
  };
  // Each interface the snapshot measured, with its bytes since the last one. One that was away
  // or was made anew (a new index under its name) starts from its new counters: it is not here.
  std::vector<TMoved> Moved;
  // Every row of the snapshot; filled only when FirstSeen is not empty.
  std::vector<TInterfaceCounters> Table;
  // The rows of Table seen for the first time in this run (at start-up, all of them): what
  // they moved while the program was closed counts from here.
  std::vector<std::size_t> FirstSeen;
  // The rows of Table that appeared after start-up, each listed at the end of the list now.
  std::vector<std::size_t> Appeared;
};

// The sampling routines of the monitor window. The start-up snapshot gives the first records;
// a later snapshot's rows are paired with the records by the interface's name (description),
// so an interface that comes or goes does not shift the others. While the set of interfaces
// stays the same, row k is record k, tick after tick.
class TTrafficSampler {
 public:
  TTrafficSampler(TIfTableSource& source, TCustomComboBox& comboBox1, TTimer& timer2,
                  TSamplingGlobals globals) noexcept
      : FSource(source), ComboBox1(comboBox1), Timer2(timer2), FGlobals(globals) {}

  // Takes a snapshot and hands it to InitGrid (Initial, once at start-up) or Data2Grid; what
  // the snapshot brought.
  const TSampleTick& CaptureMIBData(bool Initial);
  // Builds Stats and the interface list from the start-up snapshot.
  const TSampleTick& InitGrid(const TMIBIfArray& IfTable);
  // Updates every record and the selected interface's figures from a new snapshot.
  const TSampleTick& Data2Grid(const TMIBIfArray& IfTable);
  // The sampling timer's handler: no capture starts while another runs, and an error
  // that escapes a capture leaves the timer off.
  const TSampleTick& Timer2Timer();
  // What the last snapshot brought (nothing before the first, or after a failed read).
  [[nodiscard]] const TSampleTick& LastTick() const noexcept { return FTick; }
  // The counters of every interface of the last snapshot, as the records hold them: those of
  // the last tick whose bytes TSampleTick::Moved gave.
  [[nodiscard]] std::vector<TInterfaceCounters> Counters() const;

 private:
  // Who a record belongs to, beside its statistics (element k to element k of Stats).
  struct TIdentity {
    std::string Name;                  // the row's description
    std::uint32_t Index = 0;           // the kernel's interface index last seen; 0: unknown
    std::size_t NextSameName = 0;      // the next record with an equal name, or 0 for none
    std::uint64_t SeenInSnapshot = 0;  // the number of the last snapshot that had it
  };

  void AddRecord(const MIB_IFROW& row, std::string name);
  void ClearTick() noexcept;
  // Gives the tick the snapshot's rows, when any was seen first in it.
  void FillTable(const TMIBIfArray& IfTable);
  [[nodiscard]] std::size_t RecordFor(std::string_view name, std::size_t expected) const;
  void UpdateRecord(std::size_t k, const MIB_IFROW& row, bool selected);
  void Publish(const TStatRec& record);
  // The bytes of one tick, from a counter's reading now and at the last sample.
  [[nodiscard]] static std::uint64_t Delta(std::uint64_t now, std::uint64_t last) noexcept;

  TIfTableSource& FSource;
  TCustomComboBox& ComboBox1;
  TTimer& Timer2;
  TSamplingGlobals FGlobals;
  std::vector<TIdentity> FIdentities;
  std::unordered_map<std::string, std::size_t> FFirstByName;  // name -> its first record
  std::uint64_t FSnapshots = 0;  // snapshots paired so far; the first is number 1
  TSampleTick FTick;             // kept between ticks for its vectors' room
};

}  // namespace zelmora
