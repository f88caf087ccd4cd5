// Zelmora - network traffic monitor. Tests of the statistics table and the sampling tick.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "TableRows.h"
#include "platform/Dispatch.h"
#include "sampling/Statistics.h"

namespace zelmora {
namespace {

using test::Row;
using test::TScriptedSource;

// Copies the list into a vector so that one comparison checks the number, the text and the order
// of the entries together.
std::vector<std::string> Items(const TCustomComboBox& box) {
  std::vector<std::string> items;
  for (int k = 0; k < box.Items().Count(); ++k) items.push_back(box.Items()[k]);
  return items;
}

// A value no tick produces, so that "kept" and "set to 0" can be told apart.
constexpr std::int64_t kOld = -7;

// The window's pieces that sampling touches, with the globals preset to kOld.
class SamplingTest : public testing::Test {
 protected:
  // Ties the sampler to the fixture's own members, so that what a tick publishes can be read from
  // them. The order here is both rates, then both trends; ExpectGlobals takes its figures in
  // another order.
  TSamplingGlobals Globals() { return {Stats, RateIn, RateOut, TrendIn, TrendOut}; }
  // Queues one snapshot and takes it as the start-up one. Call it before the first Tick of a test,
  // since a tick's deltas are measured from the readings taken here.
  void Start(TMIBIfArray rows) {
    Source.Then(std::move(rows));
    Sampler.CaptureMIBData(true);
  }
  // Queues one answer and runs one timer tick on it; std::nullopt stands for a read that fails.
  // The tick's result is dropped here, so tests that need it queue the answer and call Timer2Timer
  // themselves.
  void Tick(std::optional<TMIBIfArray> rows) {
    Source.Then(std::move(rows));
    Sampler.Timer2Timer();
  }
  // Takes in before out, each rate followed by its trend: 1500, 15, 250, 2 means 1500 in with
  // trend 15, and 250 out with trend 2. All four are of one type, so swapped arguments would still
  // compile.
  void ExpectGlobals(std::int64_t rateIn, std::int64_t trendIn, std::int64_t rateOut,
                     std::int64_t trendOut) {
    EXPECT_EQ(RateIn, rateIn);
    EXPECT_EQ(TrendIn, trendIn);
    EXPECT_EQ(RateOut, rateOut);
    EXPECT_EQ(TrendOut, trendOut);
  }

  // The members from here to Timer2 must stay above Sampler: members are built in the order of
  // their declaration, and Sampler is built from them. It is also destroyed before them.
  TStatArr Stats;
  std::int64_t RateIn = kOld, RateOut = kOld, TrendIn = kOld, TrendOut = kOld;
  TScriptedSource Source;
  TCustomComboBox ComboBox1;
  TTimer Timer2;
  TTrafficSampler Sampler{Source, ComboBox1, Timer2, Globals()};
};

TEST_F(SamplingTest, StartUpListsTrimmedDescriptionsAndSelectsTheFirst) {
  MIB_IFROW ethernet = Row("  Ethernet adapter  ", 1000, 2000);
  // The text is 2 + 16 + 2 = 20 characters and the length 21, so the length counts the closing
  // zero. The blanks are still in the row, which shows that the trimming is done by the sampler.
  ASSERT_EQ(ethernet.dwDescrLen, 21u);
  Start({ethernet, Row("Loopback", 5, 6)});
  EXPECT_EQ(Items(ComboBox1), (std::vector<std::string>{"Ethernet adapter", "Loopback"}));
  EXPECT_EQ(ComboBox1.Text(), "Ethernet adapter");
  ASSERT_EQ(Stats.size(), 2u);
  EXPECT_EQ(Stats[0].CounterIn, 1000u);
  EXPECT_EQ(Stats[0].CounterOut, 2000u);
  EXPECT_EQ(Stats[1].CounterIn, 5u);
  EXPECT_EQ(Stats[1].DeltaIn, 0u);
  EXPECT_EQ(Stats[1].DeltaOut, 0u);
  // Start-up takes readings but has nothing to subtract them from, so it publishes no figures, not
  // even zeros.
  ExpectGlobals(kOld, kOld, kOld, kOld);
}

TEST_F(SamplingTest, DescriptionsWithoutTextBytesGiveEmptyItems) {
  MIB_IFROW none = Row("x", 0, 0);
  // As a length counts the closing zero, 1 already means no text. A length of 0 must come out the
  // same way and not wrap to a huge count when the zero is taken off.
  none.dwDescrLen = 0;
  MIB_IFROW zeroOnly = Row("y", 0, 0);
  zeroOnly.dwDescrLen = 1;
  MIB_IFROW tooLong = Row(std::string(255, 'w'), 0, 0);
  tooLong.dwDescrLen = 4000;  // a corrupt length reads no further than the row
  Start({none, zeroOnly, tooLong});
  EXPECT_EQ(Items(ComboBox1), (std::vector<std::string>{"", "", std::string(255, 'w')}));
  // The first entry is selected here as well, and its text happens to be empty.
  EXPECT_EQ(ComboBox1.Text(), "");
}

TEST_F(SamplingTest, AnEmptyStartUpSnapshotLeavesTheListEmptyUntilInterfacesAppear) {
  ComboBox1.SetText("typed");
  Start({});  // the scripted read has no rows
  EXPECT_TRUE(Stats.empty());
  EXPECT_EQ(ComboBox1.Items().Count(), 0);
  EXPECT_EQ(ComboBox1.Text(), "typed");
  // The interface gets its list entry and its record on a tick instead of at start-up. Its first
  // reading becomes the base, so the 100 bytes already counted are not a delta. The text stays
  // "typed": a tick does not select the first entry as start-up does, and with no entry of that
  // name nothing is published.
  Tick(TMIBIfArray{Row("lo", 100, 100)});
  EXPECT_EQ(Items(ComboBox1), std::vector<std::string>{"lo"});
  ASSERT_EQ(Stats.size(), 1u);
  EXPECT_EQ(Stats[0].CounterIn, 100u);
  EXPECT_EQ(Stats[0].DeltaIn, 0u);
  EXPECT_EQ(ComboBox1.Text(), "typed");
  ExpectGlobals(kOld, kOld, kOld, kOld);
}

// One tick after a start-up of four rows (eth0 1000/2000, lo 0/0, LO 50/60, wlan0 7/8), with
// the combo box showing `text`.
struct TickCase {
  // Shown when a case fails, through PrintTo; the test's own name has just the case's index.
  const char* what;
  const char* text;
  // std::nullopt makes the tick's read fail.
  std::optional<TMIBIfArray> next;
  // In the order of ExpectGlobals. A trend is the rate divided by 100 and rounded down, so 250
  // gives 2; kOld says that the tick must leave the figure alone.
  std::int64_t rateIn, trendIn, rateOut, trendOut;
  // One record for each interface known after the tick, those missing from the snapshot included,
  // as counter in, counter out, delta in, delta out.
  std::vector<TStatRec> stats;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TickCase. Without it a failure would print the case as raw bytes.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.what; }

class SamplingTickTest : public SamplingTest, public testing::WithParamInterface<TickCase> {};

TEST_P(SamplingTickTest, UpdatesEveryRecordAndPublishesTheSelectedOne) {
  const TickCase& c = GetParam();
  Start({Row("eth0", 1000, 2000), Row("lo", 0, 0), Row("LO", 50, 60), Row("wlan0", 7, 8)});
  // Has to follow Start, which puts the first entry's name into the box.
  ComboBox1.SetText(c.text);
  Tick(c.next);
  ExpectGlobals(c.rateIn, c.trendIn, c.rateOut, c.trendOut);
  ASSERT_EQ(Stats.size(), c.stats.size());
  for (std::size_t k = 0; k < Stats.size(); ++k) {
    EXPECT_EQ(Stats[k].CounterIn, c.stats[k].CounterIn) << k;
    EXPECT_EQ(Stats[k].CounterOut, c.stats[k].CounterOut) << k;
    EXPECT_EQ(Stats[k].DeltaIn, c.stats[k].DeltaIn) << k;
    EXPECT_EQ(Stats[k].DeltaOut, c.stats[k].DeltaOut) << k;
  }
  // A tick that returns normally leaves the timer running, after a failed read too. The test of an
  // escaping error shows the opposite.
  EXPECT_TRUE(Timer2.Enabled());
}

// The records as start-up leaves them, for the interfaces a case does not move. kLo and kLO are
// two interfaces whose names differ only in case.
const TStatRec kEth0{1000, 2000, 0, 0}, kLo{0, 0, 0, 0}, kLO{50, 60, 0, 0}, kWlan{7, 8, 0, 0};
// One more than 32 bits can hold: a sum or difference cut to 32 bits would lose it whole.
constexpr std::uint64_t k2To32 = 0x1'0000'0000;

// Several cases leave wlan0 out of the snapshot, and its record must then stay 7/8 with deltas of
// 0. In the case past 2^32, out goes from 2000 to 2^32 + 2100, a delta of 4,294,967,396 whose
// trend rounds down to 42,949,673.
INSTANTIATE_TEST_SUITE_P(
    Cases, SamplingTickTest,
    testing::Values(
        TickCase{"1500 in, 250 out",
                 "eth0",
                 TMIBIfArray{Row("eth0", 2500, 2250), Row("lo", 0, 0), Row("LO", 50, 60)},
                 1500,
                 15,
                 250,
                 2,
                 {{2500, 2250, 1500, 250}, kLo, kLO, kWlan}},
        TickCase{"unchanged counters give zeros",
                 "eth0",
                 TMIBIfArray{Row("eth0", 1000, 2000), Row("lo", 0, 0), Row("LO", 50, 60)},
                 0,
                 0,
                 0,
                 0,
                 {kEth0, kLo, kLO, kWlan}},
        TickCase{"rows that are not selected are updated too",
                 "Kein Netzwerk ausgew\xE4hlt",
                 TMIBIfArray{Row("eth0", 1100, 2300), Row("lo", 5, 6), Row("LO", 50, 60)},
                 kOld,
                 kOld,
                 kOld,
                 kOld,
                 {{1100, 2300, 100, 300}, {5, 6, 5, 6}, kLO, kWlan}},
        TickCase{"a half-typed text selects nothing",
                 "et",
                 TMIBIfArray{Row("eth0", 1100, 2300), Row("lo", 0, 0), Row("LO", 50, 60)},
                 kOld,
                 kOld,
                 kOld,
                 kOld,
                 {{1100, 2300, 100, 300}, kLo, kLO, kWlan}},
        // Interface names are case-sensitive: the entry of that exact name goes first.
        TickCase{"the entry of the exact name, though another differs only in case",
                 "LO",
                 TMIBIfArray{Row("eth0", 1000, 2000), Row("lo", 300, 400), Row("LO", 950, 960)},
                 900,
                 9,
                 900,
                 9,
                 {kEth0, {300, 400, 300, 400}, {950, 960, 900, 900}, kWlan}},
        TickCase{"with no exact entry, the first that differs only in case",
                 "Lo",
                 TMIBIfArray{Row("eth0", 1000, 2000), Row("lo", 300, 400), Row("LO", 950, 960)},
                 300,
                 3,
                 400,
                 4,
                 {kEth0, {300, 400, 300, 400}, {950, 960, 900, 900}, kWlan}},
        TickCase{"a failed snapshot changes nothing",
                 "eth0",
                 std::nullopt,
                 kOld,
                 kOld,
                 kOld,
                 kOld,
                 {kEth0, kLo, kLO, kWlan}},
        TickCase{"a new interface gets a record at the end, its first deltas 0",
                 "eth0",
                 TMIBIfArray{Row("eth0", 1001, 2002), Row("lo", 0, 0), Row("LO", 50, 60),
                             Row("wlan0", 7, 8), Row("ifb0", 9, 9)},
                 1,
                 0,
                 2,
                 0,
                 {{1001, 2002, 1, 2}, kLo, kLO, kWlan, {9, 9, 0, 0}}},
        TickCase{"a selected interface missing from the snapshot moves nothing",
                 "wlan0",
                 TMIBIfArray{Row("eth0", 1010, 2020), Row("lo", 1, 1)},
                 0,
                 0,
                 0,
                 0,
                 {{1010, 2020, 10, 20}, {1, 1, 1, 1}, kLO, kWlan}},
        TickCase{"counters that pass 2^32 count every byte",
                 "eth0",
                 TMIBIfArray{Row("eth0", k2To32 + 1000, k2To32 + 2100), Row("lo", 0, 0),
                             Row("LO", 50, 60)},
                 4'294'967'296,
                 42'949'672,
                 4'294'967'396,
                 42'949'673,
                 {{k2To32 + 1000, k2To32 + 2100, k2To32, k2To32 + 100}, kLo, kLO, kWlan}},
        TickCase{"a counter below its reading was reset: its delta is 0",
                 "eth0",
                 TMIBIfArray{Row("eth0", 500, 2100), Row("lo", 0, 0), Row("LO", 50, 60)},
                 0,
                 0,
                 100,
                 1,
                 {{500, 2100, 0, 100}, kLo, kLO, kWlan}}),
    [](const testing::TestParamInfo<TickCase>& param) {
      // GoogleTest allows just letters, digits and underscores in these names, and they must be
      // unique. The descriptions have blanks and commas, so the index serves instead.
      return "case" + std::to_string(param.index);
    });

// Interfaces that come and go between ticks. Each step may choose a connection first, then
// takes a snapshot; the chosen interface's figures follow it by name. Start-up: eth0, tun0,
// wlan0 (indexes 1, 2, 3), wlan0 chosen.
struct TComeAndGoStep {
  const char* choose;  // nullptr: keep the combo box's text
  // The whole snapshot of the step: an interface left out of it counts as gone.
  TMIBIfArray rows;
  // Expected for the chosen interface; the trends follow from these by dividing by 100.
  std::int32_t rateIn, rateOut;
};

TEST_F(SamplingTest, TheChosenInterfaceIsFollowedByNameWhileOthersComeAndGo) {
  // eth0 and tun0 come back with the same counters in the steps, so any figure other than wlan0's
  // or wg0's own would point to a wrong record.
  const MIB_IFROW eth0 = Row("eth0", 1000, 2000, 1);
  const MIB_IFROW tun0 = Row("tun0", 0, 0, 2);
  struct Case {
    const char* what;
    std::vector<TComeAndGoStep> steps;
    std::vector<std::string> items;
  };
  // Figures are measured from wlan0's 5000/5000 at start-up: 5300/5400 gives 300/400, then
  // 5400/5600 gives 100/200. When it returns with 70/80 or is made anew with index 9, that reading
  // is a new base and gives 0/0; the next, 170/280, gives 100/200. The list keeps vanished
  // interfaces, and a new one goes to its end even where the snapshot has it first.
  const Case cases[] = {
      {"one listed before it vanishes",
       {{nullptr, {eth0, Row("wlan0", 5300, 5400, 3)}, 300, 400},
        {nullptr, {eth0, Row("wlan0", 5400, 5600, 3)}, 100, 200}},
       {"eth0", "tun0", "wlan0"}},
      {"one listed after it vanishes, another appears before it",
       {{nullptr, {Row("wg0", 9, 9, 4), eth0, Row("wlan0", 5300, 5400, 3)}, 300, 400}},
       {"eth0", "tun0", "wlan0", "wg0"}},
      {"it vanishes, then comes back with new counters",
       {{nullptr, {eth0, tun0}, 0, 0},
        {nullptr, {eth0, tun0}, 0, 0},
        {nullptr, {eth0, tun0, Row("wlan0", 70, 80, 3)}, 0, 0},
        {nullptr, {eth0, tun0, Row("wlan0", 170, 280, 3)}, 100, 200}},
       {"eth0", "tun0", "wlan0"}},
      {"it is made anew under its name",
       {{nullptr, {eth0, tun0, Row("wlan0", 10, 20, 9)}, 0, 0},
        {nullptr, {eth0, tun0, Row("wlan0", 110, 220, 9)}, 100, 200}},
       {"eth0", "tun0", "wlan0"}},
      {"a new interface is listed and then chosen",
       {{nullptr, {eth0, tun0, Row("wlan0", 5000, 5000, 3), Row("wg0", 500, 500, 4)}, 0, 0},
        {"wg0", {eth0, tun0, Row("wlan0", 5000, 5000, 3), Row("wg0", 800, 900, 4)}, 300, 400}},
       {"eth0", "tun0", "wlan0", "wg0"}},
      {"a source that knows no indexes",
       {{nullptr, {Row("eth0", 1000, 2000), Row("wlan0", 5300, 5400)}, 300, 400},
        {nullptr,
         {Row("eth0", 1000, 2000), Row("tun0", 0, 0), Row("wlan0", 5400, 5600)},
         100,
         200}},
       {"eth0", "tun0", "wlan0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets records, box and sampler of its own, so that no interface of one case is
    // known to the next. Timer2 is shared, as these steps do not go through the timer.
    TStatArr stats;
    std::int64_t rateIn = kOld, rateOut = kOld, trendIn = kOld, trendOut = kOld;
    TCustomComboBox box;
    TScriptedSource source({TMIBIfArray{eth0, tun0, Row("wlan0", 5000, 5000, 3)}});
    TTrafficSampler sampler(source, box, Timer2, {stats, rateIn, rateOut, trendIn, trendOut});
    sampler.CaptureMIBData(true);
    box.SetText("wlan0");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const TComeAndGoStep& step = c.steps[i];
      if (step.choose != nullptr) box.SetText(step.choose);
      // Hands the snapshot straight to the step that follows a successful read, so the source is
      // asked once, at start-up.
      sampler.Data2Grid(step.rows);
      EXPECT_EQ(rateIn, step.rateIn) << "step " << i;
      EXPECT_EQ(rateOut, step.rateOut) << "step " << i;
      EXPECT_EQ(trendIn, step.rateIn / 100) << "step " << i;
      EXPECT_EQ(trendOut, step.rateOut / 100) << "step " << i;
    }
    EXPECT_EQ(Items(box), c.items);
    // Records and list entries stay paired in number: an interface that vanished keeps both.
    EXPECT_EQ(stats.size(), c.items.size());
  }
}

// What each snapshot brings beside the records, as the window hands it on: the bytes each
// interface moved, the interfaces seen for the first time in the run (with the whole snapshot,
// for the catch-up), and those that appeared after start-up, each listed by then.
TEST_F(SamplingTest, EachTickGivesTheBytesMovedTheFirstSightsAndTheNewInterfaces) {
  // Serves twice: as the expected outcome of a step, and as the form into which summary puts the
  // real one.
  struct TStep {
    const char* What;
    std::optional<TMIBIfArray> Rows;
    std::vector<std::string> Moved;      // "name in/out"
    std::vector<std::string> FirstSeen;  // "name@in/rows of the snapshot"
    std::vector<std::string> Appeared;
  };
  // lo stands first and keeps its index 1, so it pairs with its old record while forty new ones
  // are added behind it.
  TMIBIfArray many{Row("lo", 12, 8, 1)};
  std::vector<std::string> manyNames;
  // Enough new records that the records' vector moves while the tick runs.
  for (std::uint32_t k = 0; k < 40; ++k) {
    manyNames.push_back("veth" + std::to_string(k));
    many.push_back(Row(manyNames.back(), k, 0, 100 + k));
  }
  // The snapshot has lo and the forty, hence 41 rows: the first entry reads "veth0@0/41".
  std::vector<std::string> manySeen;
  for (std::uint32_t k = 0; k < 40; ++k)
    manySeen.push_back(manyNames[k] + "@" + std::to_string(k) + "/41");
  // Moved lists an interface whose reading follows on from an earlier one, even when it moved
  // nothing ("lo 0/0"). One that is new, back after an absence or made anew under another index is
  // left out for that tick, since its bytes cannot be told from its counters. eth0 returns with
  // 30/40 and is absent from Moved; a tick later 31/40 gives "eth0 1/0".
  const TStep steps[] = {
      {"lo moved, eth0 away, wg0 new",
       TMIBIfArray{Row("lo", 5, 6, 1), Row("wg0", 70, 80, 5)},
       {"lo 4/4"},
       {"wg0@70/2"},
       {"wg0"}},
      {"a failed read is no news", std::nullopt, {}, {}, {}},
      {"eth0 back: it brings nothing, and is no first sight",
       TMIBIfArray{Row("lo", 5, 6, 1), Row("wg0", 71, 85, 5), Row("eth0", 30, 40, 2)},
       {"lo 0/0", "wg0 1/5"},
       {},
       {}},
      {"wg0 made anew brings nothing",
       TMIBIfArray{Row("lo", 9, 6, 1), Row("wg0", 1, 1, 9), Row("eth0", 31, 40, 2)},
       {"lo 4/0", "eth0 1/0"},
       {},
       {}},
      {"forty at once, after lo", many, {"lo 3/2"}, manySeen, manyNames},
  };
  Start({Row("lo", 1, 2, 1), Row("eth0", 10, 20, 2)});
  // Turns a tick into strings of its own, so that a step is compared by value and a failure prints
  // readable names and figures.
  const auto summary = [this](const TSampleTick& tick) {
    TStep got;
    for (const TSampleTick::TMoved& moved : tick.Moved) {
      got.Moved.push_back(std::string(moved.Name) + " " + std::to_string(moved.In) + "/" +
                          std::to_string(moved.Out));
    }
    // FirstSeen and Appeared hold positions in the tick's own snapshot, not in the records or the
    // combo box. The checked at() comes first, so a wrong position fails the test instead of
    // reading past the table.
    for (const std::size_t row : tick.FirstSeen) {
      got.FirstSeen.push_back(tick.Table.at(row).Name + "@" + std::to_string(tick.Table[row].In) +
                              "/" + std::to_string(tick.Table.size()));
    }
    for (const std::size_t row : tick.Appeared) {
      got.Appeared.push_back(tick.Table.at(row).Name);
      // IndexOf gives -1 for a missing text. The entry must be in the list by the time the tick is
      // handed on, so that whoever receives the news can offer the interface for choosing.
      EXPECT_NE(ComboBox1.Items().IndexOf(got.Appeared.back()), -1) << "listed by then";
    }
    return got;
  };
  // Start drops the result of the capture, so it is fetched afterwards through LastTick. Both
  // interfaces are first sights, yet neither has appeared.
  const TStep start = summary(Sampler.LastTick());
  EXPECT_EQ(start.Moved, std::vector<std::string>{});
  EXPECT_EQ(start.FirstSeen, (std::vector<std::string>{"lo@1/2", "eth0@10/2"}));
  EXPECT_EQ(start.Appeared, std::vector<std::string>{}) << "the start-up's are no news";
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    // Queued by hand instead of through Tick, because the returned tick is what is checked.
    Source.Then(step.Rows);
    const TStep got = summary(Sampler.Timer2Timer());
    EXPECT_EQ(got.Moved, step.Moved);
    EXPECT_EQ(got.FirstSeen, step.FirstSeen);
    EXPECT_EQ(got.Appeared, step.Appeared);
  }
  EXPECT_TRUE(Timer2.Enabled());
}

// The counters a write of the totals keeps are those of the last snapshot's interfaces.
TEST_F(SamplingTest, GivesTheCountersOfTheLastSnapshot) {
  Start({Row("lo", 1, 2, 1), Row("eth0", 10, 20, 2)});
  EXPECT_EQ(Sampler.Counters(),
            (std::vector<TInterfaceCounters>{{1, "lo", 1, 2}, {2, "eth0", 10, 20}}));
  // eth0 away, wg0 new, lo moved; then eth0 back.
  Tick(TMIBIfArray{Row("lo", 5, 6, 1), Row("wg0", 70, 80, 5)});
  // eth0 was not in this snapshot, so it is left out although its record still exists: its old
  // counters would not be a present reading.
  EXPECT_EQ(Sampler.Counters(),
            (std::vector<TInterfaceCounters>{{1, "lo", 5, 6}, {5, "wg0", 70, 80}}));
  Tick(std::nullopt);  // a failed read is no news
  Tick(TMIBIfArray{Row("lo", 5, 6, 1), Row("wg0", 70, 80, 5), Row("eth0", 30, 40, 2)});
  // The order is that of the records, not of the snapshot: eth0 was known before wg0 and comes
  // second, though the snapshot has it last.
  EXPECT_EQ(Sampler.Counters(), (std::vector<TInterfaceCounters>{
                                    {1, "lo", 5, 6}, {2, "eth0", 30, 40}, {5, "wg0", 70, 80}}));
}

TEST_F(SamplingTest, EqualDescriptionsPairInTheirOrder) {
  Start({Row("", 10, 10), Row("", 20, 20)});
  // With nothing to tell the rows apart, the first pairs with the first record and the second with
  // the second: 11 - 10 = 1 in, 30 - 20 = 10 out. The third finds no record left and gets a new
  // one, with deltas of 0.
  Tick(TMIBIfArray{Row("", 11, 12), Row("", 25, 30), Row("", 7, 7)});
  ASSERT_EQ(Stats.size(), 3u);
  EXPECT_EQ(Stats[0].DeltaIn, 1u);
  EXPECT_EQ(Stats[1].DeltaOut, 10u);
  EXPECT_EQ(Stats[2].CounterIn, 7u);
  EXPECT_EQ(Stats[2].DeltaIn, 0u);
  // The third row now pairs with the record it got a tick before: 9 - 7 = 2.
  Tick(TMIBIfArray{Row("", 12, 12), Row("", 26, 30), Row("", 9, 7)});
  EXPECT_EQ(Stats[0].DeltaIn, 1u);
  EXPECT_EQ(Stats[1].DeltaIn, 1u);
  EXPECT_EQ(Stats[2].DeltaIn, 2u);
}

TEST_F(SamplingTest, ADeltaAboveTheSignedRangeKeepsTheRatesButNotTheTrends) {
  struct Case {
    const char* what;
    // Unsigned, as the records hold them, while the published figures are signed: from 2^63 on a
    // delta no longer fits a rate.
    std::uint64_t deltaIn, deltaOut;
    std::int64_t rateIn, trendIn, rateOut, trendOut;
  };
  // A trend is published even where its rate is not, since dividing by 100 brings every 64-bit
  // value into range: 2^64 - 1 gives 184,467,440,737,095,516. The directions differ: an in too
  // large holds back its own rate and out still goes through, whereas an out too large leaves both
  // rates at kOld, though the 300 in would fit.
  const Case cases[] = {
      {"2^31 and 100 Gbit/s fit", 2'147'483'648u, 12'500'000'000u, 2'147'483'648, 21'474'836,
       12'500'000'000, 125'000'000},
      {"both fit", 0x7FFF'FFFF'FFFF'FFFFu, 300u, 0x7FFF'FFFF'FFFF'FFFF, 92'233'720'368'547'758, 300,
       3},
      {"only in too large", 0x8000'0000'0000'0000u, 300u, kOld, 92'233'720'368'547'758, 300, 3},
      {"out too large", 300u, 0xFFFF'FFFF'FFFF'FFFFu, kOld, 3, kOld, 184'467'440'737'095'516},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStatArr stats;
    std::int64_t rateIn = kOld, rateOut = kOld, trendIn = kOld, trendOut = kOld;
    TCustomComboBox box;
    // Starting from zero counters makes each later reading equal to its delta, so a case can give
    // the deltas directly.
    TScriptedSource source({TMIBIfArray{Row("eth0", 0, 0), Row("lo", 0, 0)}});
    TTrafficSampler sampler(source, box, Timer2, {stats, rateIn, rateOut, trendIn, trendOut});
    // Start-up also selects eth0, the first entry, so its figures are the ones published below.
    sampler.CaptureMIBData(true);
    sampler.Data2Grid({Row("eth0", c.deltaIn, c.deltaOut), Row("lo", 5, 6)});
    EXPECT_EQ(rateIn, c.rateIn);
    EXPECT_EQ(trendIn, c.trendIn);
    EXPECT_EQ(rateOut, c.rateOut);
    EXPECT_EQ(trendOut, c.trendOut);
    // The record keeps the whole unsigned delta, also where the rate could not be published.
    EXPECT_EQ(stats[0].DeltaIn, c.deltaIn);
    EXPECT_EQ(stats[0].CounterOut, c.deltaOut);
    EXPECT_EQ(stats[1].DeltaIn, 5u) << "the next row still updates";
  }
}

TEST_F(SamplingTest, SwitchingTheSelectionShowsTheNewRowsOneTickFigure) {
  Start({Row("eth0", 0, 0), Row("wlan0", 0, 0)});
  Tick(TMIBIfArray{Row("eth0", 100, 100), Row("wlan0", 7000, 9000)});
  ExpectGlobals(100, 1, 100, 1);
  ComboBox1.SetText("WLAN0");
  // wlan0 shows 7300 - 7000 = 300, not 7300, because its record was brought up to date on the tick
  // before, while eth0 was selected. "WLAN0" finds it as there is no entry of that exact name.
  Tick(TMIBIfArray{Row("eth0", 200, 200), Row("wlan0", 7300, 9400)});
  ExpectGlobals(300, 3, 400, 4);
}

// Running out of memory is the one error that escapes a capture.
class TExhaustedSource final : public TIfTableSource {
 public:
  // Throws instead of returning false, which tells this apart from an ordinary failed read that
  // the sampler takes in its stride.
  bool GetIfTable(TMIBIfArray&) override { throw std::bad_alloc(); }
};

TEST_F(SamplingTest, AnErrorThatEscapesATickLeavesTheTimerOff) {
  Start({Row("eth0", 0, 0)});
  TExhaustedSource exhausted;
  // A second sampler on the fixture's box, timer and globals, so that the checks below see what
  // its tick does to them.
  TTrafficSampler sampler(exhausted, ComboBox1, Timer2, Globals());
  std::vector<std::string> shown;
  // The handler refers to the local vector, so it has to be taken back before the test ends.
  SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
  Timer2.OnTimer = [&] { sampler.Timer2Timer(); };
  // Goes through the timer, not straight to the sampler: the exception then ends at the error
  // handler as one message, and does not reach the test.
  Timer2.Tick();
  SetErrorHandler(nullptr);
  // The tick did not reach its normal end, so the timer stays off and the same error cannot come
  // up again at each interval.
  EXPECT_FALSE(Timer2.Enabled());
  EXPECT_EQ(shown.size(), 1u);
  ExpectGlobals(kOld, kOld, kOld, kOld);
}

}  // namespace
}  // namespace zelmora
