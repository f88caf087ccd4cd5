// Zelmora - network traffic monitor. Per-interface byte counts, one tick at a time.
#include "sampling/Statistics.h"

#include <algorithm>
#include <string_view>

#include "platform/SysUtils.h"
#include "sampling/IPHelper.h"

namespace zelmora {

std::string RowDescription(const MIB_IFROW& row) {
  // The length counts the terminating zero; a row cannot hold more than 255 text bytes.
  const std::size_t length =
      std::min<std::size_t>(row.dwDescrLen > 0 ? row.dwDescrLen - 1 : 0, kMaxIfDescr);
  return Trim(std::string_view(reinterpret_cast<const char*>(row.bDescr), length));
}

void TTrafficSampler::CaptureMIBData(bool Initial) {
  TMIBIfArray IfTable;
  ReadIfTable(IfTable, FSource);
  if (Initial) {
    InitGrid(IfTable);
  } else {
    Data2Grid(IfTable);
  }
}

void TTrafficSampler::InitGrid(const TMIBIfArray& IfTable) {
  if (!IfTable.empty()) {
    FGlobals.Stats.resize(IfTable.size());
    for (std::size_t k = 0; k < IfTable.size(); ++k) {
      FGlobals.Stats[k] = TStatRec{IfTable[k].dwInOctets, IfTable[k].dwOutOctets, 0, 0};
      ComboBox1.AddItem(RowDescription(IfTable[k]));
    }
  }
  if (ComboBox1.Items().Count() > 0) ComboBox1.SetText(ComboBox1.Items()[0]);
}

void TTrafficSampler::Data2Grid(const TMIBIfArray& IfTable) {
  TStatArr& Stats = FGlobals.Stats;
  // Text and list cannot change during the loop (one thread), so one look-up serves all rows.
  const int selected = ComboBox1.Items().IndexOf(ComboBox1.Text());
  const std::size_t paired = std::min(IfTable.size(), Stats.size());  // extra rows have no record
  for (std::size_t i = 0; i < paired; ++i) {
    try {
      UpdateRecord(Stats[i], IfTable[i], static_cast<int>(i) == selected);
    } catch (...) {
      // The record keeps the steps done before the failing one; the next row goes on.
    }
  }
}

void TTrafficSampler::UpdateRecord(TStatRec& record, const MIB_IFROW& row, bool selected) {
  // Unsigned 32-bit subtraction is the modular difference: exact across a counter wrap.
  record.DeltaIn = row.dwInOctets - record.CounterIn;
  record.CounterIn = row.dwInOctets;
  record.DeltaOut = row.dwOutOctets - record.CounterOut;
  record.CounterOut = row.dwOutOctets;
  if (!selected) return;
  FGlobals.TrendOut = static_cast<std::int32_t>(record.DeltaOut / 100);  // at most 42,949,672
  FGlobals.TrendIn = static_cast<std::int32_t>(record.DeltaIn / 100);
  // More than 2 GiB in one tick does not fit the signed rates: the assignment raises.
  FGlobals.RateOut = CheckedInt32(record.DeltaOut);
  FGlobals.RateIn = CheckedInt32(record.DeltaIn);
}

void TTrafficSampler::Timer2Timer() {
  Timer2.SetEnabled(false);
  CaptureMIBData(false);
  Timer2.SetEnabled(true);
}

}  // namespace zelmora
