// Zelmora - network traffic monitor. Per-interface byte counts, one tick at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ExtCtrls.h"
#include "platform/IPHLPAPI.h"
#include "platform/StdCtrls.h"

namespace zelmora {

// The statistics of one interface row: the counters as read at the last sample and the
// bytes of the last tick (0 after start-up). All unsigned 32-bit, like the row's counters.
struct TStatRec {
  std::uint32_t CounterIn = 0;
  std::uint32_t CounterOut = 0;
  std::uint32_t DeltaIn = 0;
  std::uint32_t DeltaOut = 0;
};

// Element k belongs to row k of the start-up snapshot and to item k of the interface list.
using TStatArr = std::vector<TStatRec>;

// The window unit's globals that sampling writes: the table and the selected interface's
// figures of the last sample (bytes per tick, and their hundredths for the charts).
struct TSamplingGlobals {
  TStatArr& Stats;
  std::int32_t& RateIn;
  std::int32_t& RateOut;
  std::int32_t& TrendIn;
  std::int32_t& TrendOut;
};

// The text of a row's description: its first dwDescrLen - 1 bytes (none for a length of 0
// or 1), blanks and control characters removed from both ends.
[[nodiscard]] std::string RowDescription(const MIB_IFROW& row);

// The sampling routines of the monitor window. The start-up snapshot fixes the set and
// order of rows for the whole run; later snapshots are paired with it by position alone.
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

 private:
  void UpdateRecord(TStatRec& record, const MIB_IFROW& row, bool selected);

  TIfTableSource& FSource;
  TCustomComboBox& ComboBox1;
  TTimer& Timer2;
  TSamplingGlobals FGlobals;
};

}  // namespace zelmora
