// Zelmora - network traffic monitor. Per-interface byte counts, one tick at a time.
#include "sampling/Statistics.h"

#include <algorithm>
#include <string_view>

#include "platform/SysUtils.h"
#include "sampling/IPHelper.h"

namespace zelmora {

namespace {

// RecordFor's answer for a name that no free record has.
constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

}  // namespace

TInterfaceCounters CountersOf(const MIB_IFROW& row) {
  return {row.dwIndex, RowDescription(row), row.dwInOctets, row.dwOutOctets};
}

std::string_view RowDescriptionView(const MIB_IFROW& row) noexcept {
  // The length counts the terminating zero; a row cannot hold more than 255 text bytes.
  const std::size_t length =
      std::min<std::size_t>(row.dwDescrLen > 0 ? row.dwDescrLen - 1 : 0, kMaxIfDescr);
  return TrimView(std::string_view(reinterpret_cast<const char*>(row.bDescr), length));
}

std::string RowDescription(const MIB_IFROW& row) { return std::string(RowDescriptionView(row)); }

const TSampleTick& TTrafficSampler::CaptureMIBData(bool Initial) {
  TMIBIfArray IfTable;
  ReadIfTable(IfTable, FSource);
  return Initial ? InitGrid(IfTable) : Data2Grid(IfTable);
}

const TSampleTick& TTrafficSampler::InitGrid(const TMIBIfArray& IfTable) {
  ClearTick();
  ++FSnapshots;
  FGlobals.Stats.clear();  // its length becomes the snapshot's
  for (const MIB_IFROW& row : IfTable) AddRecord(row, RowDescription(row));
  if (ComboBox1.Items().Count() > 0) ComboBox1.SetText(ComboBox1.Items()[0]);
  for (std::size_t i = 0; i < IfTable.size(); ++i) FTick.FirstSeen.push_back(i);
  FillTable(IfTable);
  return FTick;
}

const TSampleTick& TTrafficSampler::Data2Grid(const TMIBIfArray& IfTable) {
  ClearTick();
  // A failed read hands over no rows: that is no news about any interface.
  if (IfTable.empty()) return FTick;
  ++FSnapshots;
  // Text and list cannot change during the loop (one thread), so one look-up serves all rows.
  // Interface names are case-sensitive: an entry in another letter case only when no entry
  // matches exactly.
  const int selected = ComboBox1.Items().IndexOfExactFirst(ComboBox1.Text());
  std::size_t expected = 0;  // while nothing changes, row i is record i
  for (std::size_t i = 0; i < IfTable.size(); ++i) {
    const MIB_IFROW& row = IfTable[i];
    try {
      // A view, not a copy: a tick pairs thousands of rows and adds hardly ever one.
      const std::string_view name = RowDescriptionView(row);
      std::size_t k = RecordFor(name, expected);
      if (k == kNoRecord) {
        k = FIdentities.size();
        AddRecord(row, std::string(name));
        FTick.Appeared.push_back(i);
      } else {
        UpdateRecord(k, row, static_cast<int>(k) == selected);
      }
      expected = k + 1;
    } catch (...) {
      // The record keeps the steps done before the failing one; the next row goes on.
    }
  }
  if (selected >= 0 &&
      FIdentities[static_cast<std::size_t>(selected)].SeenInSnapshot != FSnapshots) {
    // Nothing moves through an interface that is not there.
    TStatRec& record = FGlobals.Stats[static_cast<std::size_t>(selected)];
    record.DeltaIn = 0;
    record.DeltaOut = 0;
    Publish(record);
  }
  if (!FTick.Appeared.empty()) {
    // The records' vector may have moved its names while it grew: the views follow them.
    for (TSampleTick::TMoved& moved : FTick.Moved) moved.Name = FIdentities[moved.Record].Name;
    FTick.FirstSeen = FTick.Appeared;
    FillTable(IfTable);
  }
  return FTick;
}

void TTrafficSampler::ClearTick() noexcept {
  FTick.Moved.clear();
  FTick.Table.clear();
  FTick.FirstSeen.clear();
  FTick.Appeared.clear();
}

void TTrafficSampler::AddRecord(const MIB_IFROW& row, std::string name) {
  const std::size_t k = FIdentities.size();
  FGlobals.Stats.push_back(TStatRec{row.dwInOctets, row.dwOutOctets, 0, 0});
  ComboBox1.AddItem(name);
  const auto [first, isFirst] = FFirstByName.try_emplace(name, k);
  if (!isFirst) {
    std::size_t last = first->second;
    while (FIdentities[last].NextSameName != 0) last = FIdentities[last].NextSameName;
    FIdentities[last].NextSameName = k;
  }
  FIdentities.push_back(TIdentity{std::move(name), row.dwIndex, 0, FSnapshots});
}

void TTrafficSampler::FillTable(const TMIBIfArray& IfTable) {
  FTick.Table.reserve(IfTable.size());
  for (const MIB_IFROW& row : IfTable) FTick.Table.push_back(CountersOf(row));
}

std::vector<TInterfaceCounters> TTrafficSampler::Counters() const {
  std::vector<TInterfaceCounters> counters;
  for (std::size_t k = 0; k < FIdentities.size(); ++k) {
    const TIdentity& identity = FIdentities[k];
    // One that is away has no counters now.
    if (identity.SeenInSnapshot != FSnapshots) continue;
    const TStatRec& record = FGlobals.Stats[k];
    counters.push_back({identity.Index, identity.Name, record.CounterIn, record.CounterOut});
  }
  return counters;
}

std::size_t TTrafficSampler::RecordFor(std::string_view name, std::size_t expected) const {
  const auto unpaired = [this](std::size_t k) {
    return FIdentities[k].SeenInSnapshot != FSnapshots;
  };
  if (expected < FIdentities.size() && FIdentities[expected].Name == name && unpaired(expected)) {
    return expected;
  }
  // Equal names (rows without a description, say) pair in the order of their records.
  const auto first = FFirstByName.find(std::string(name));
  if (first == FFirstByName.end()) return kNoRecord;
  for (std::size_t k = first->second;; k = FIdentities[k].NextSameName) {
    if (unpaired(k)) return k;
    if (FIdentities[k].NextSameName == 0) return kNoRecord;
  }
}

void TTrafficSampler::UpdateRecord(std::size_t k, const MIB_IFROW& row, bool selected) {
  TIdentity& identity = FIdentities[k];
  // Counters of an interface that was away, or that was made anew under its name (its index
  // changed), start again: this tick's figures would be a jump, not traffic.
  const bool restarts = identity.SeenInSnapshot != FSnapshots - 1 ||
                        (row.dwIndex != 0 && identity.Index != 0 && row.dwIndex != identity.Index);
  identity.SeenInSnapshot = FSnapshots;
  identity.Index = row.dwIndex;
  TStatRec& record = FGlobals.Stats[k];
  record.DeltaIn = restarts ? 0 : Delta(row.dwInOctets, record.CounterIn);
  record.CounterIn = row.dwInOctets;
  record.DeltaOut = restarts ? 0 : Delta(row.dwOutOctets, record.CounterOut);
  record.CounterOut = row.dwOutOctets;
  if (!restarts) FTick.Moved.push_back({identity.Name, record.DeltaIn, record.DeltaOut, k});
  if (selected) Publish(record);
}

std::uint64_t TTrafficSampler::Delta(std::uint64_t now, std::uint64_t last) noexcept {
  // A 64-bit byte counter does not wrap in the life of a machine (2^64 bytes take 46 years
  // at 100 Gbit/s): one below its last reading was cleared (a driver reset, a device made
  // anew), and the bytes since then are unknown.
  return now >= last ? now - last : 0;
}

void TTrafficSampler::Publish(const TStatRec& record) {
  FGlobals.TrendOut = static_cast<std::int64_t>(record.DeltaOut / 100);  // below 2^57
  FGlobals.TrendIn = static_cast<std::int64_t>(record.DeltaIn / 100);
  // A delta above 2^63 - 1 does not fit the signed rates: the assignment raises.
  FGlobals.RateOut = CheckedInt64(record.DeltaOut);
  FGlobals.RateIn = CheckedInt64(record.DeltaIn);
}

const TSampleTick& TTrafficSampler::Timer2Timer() {
  Timer2.SetEnabled(false);
  CaptureMIBData(false);
  Timer2.SetEnabled(true);
  return FTick;
}

}  // namespace zelmora
