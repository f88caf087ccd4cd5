// Zelmora - network traffic monitor. Per-interface byte counts, one tick at a time.
#pragma once

#include <cstdint>
#include <functional>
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

// The sampling routines of the monitor window. The start-up snapshot gives the first records;
// a later snapshot's rows are paired with the records by the interface's name (description),
// so an interface that comes or goes does not shift the others. While the set of interfaces
// stays the same, row k is record k, tick after tick.
class TTrafficSampler {
 public:
  TTrafficSampler(TIfTableSource& source, TCustomComboBox& comboBox1, TTimer& timer2,
                  TSamplingGlobals globals) noexcept
      : FSource(source), ComboBox1(comboBox1), Timer2(timer2), FGlobals(globals) {}

  // Takes a snapshot and hands it to InitGrid (Initial, once at start-up) or Data2Grid.
  void CaptureMIBData(bool Initial);
  // Builds Stats and the interface list from the start-up snapshot.
  void InitGrid(const TMIBIfArray& IfTable);
  // Updates every record and the selected interface's figures from a new snapshot.
  void Data2Grid(const TMIBIfArray& IfTable);
  // The sampling timer's handler: no capture starts while another runs, and an error
  // that escapes a capture leaves the timer off.
  void Timer2Timer();
  // The counters of every interface of the last snapshot, as the records hold them: those of
  // the last tick whose bytes OnCounted has handed on.
  [[nodiscard]] std::vector<TInterfaceCounters> Counters() const;

  // Runs, through the handler dispatcher, for an interface that appeared after start-up,
  // once it has its item at the end of the list; gets its description.
  std::function<void(const std::string&)> OnNewInterface;
  // Runs for each interface a tick measured, with its bytes of that tick: the usage totals
  // count from here. An interface that was away or was made anew starts from its new
  // counters and brings nothing.
  std::function<void(std::string_view name, std::uint64_t in, std::uint64_t out)> OnCounted;
  // Runs for each interface at its first sight in this run, those of the start-up snapshot
  // included, before any tick counts it: seen is its row, table every row of that snapshot.
  // What it moved while the program was closed counts from here.
  std::function<void(const TInterfaceCounters& seen, const std::vector<TInterfaceCounters>& table)>
      OnFirstSight;

 private:
  // Who a record belongs to, beside its statistics (element k to element k of Stats).
  struct TIdentity {
    std::string Name;                  // the row's description
    std::uint32_t Index = 0;           // the kernel's interface index last seen; 0: unknown
    std::size_t NextSameName = 0;      // the next record with an equal name, or 0 for none
    std::uint64_t SeenInSnapshot = 0;  // the number of the last snapshot that had it
  };

  void AddRecord(const MIB_IFROW& row, std::string name);
  // Hands the rows of the snapshot at these positions to OnFirstSight.
  void FirstSight(const TMIBIfArray& IfTable, const std::vector<std::size_t>& rows);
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
};

}  // namespace zelmora
