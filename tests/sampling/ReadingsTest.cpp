// Zelmora - network traffic monitor. Tests of the counter readings kept with the totals: their
// lines, the system's identity, and what the counters moved while the program was closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "sampling/Readings.h"
#include "sampling/UsageTotals.h"

namespace zelmora {
namespace {

using test::Put;
using test::TTempFolder;

// The inode number of the host's network namespace as recent kernels give it (0xEFFFFFF9).
constexpr std::uint64_t kHostNamespace = 4026531833u;
constexpr std::uint64_t kMax = UINT64_MAX;

const TSystemIdentity kHere{"5b1c0d9e7f2a4c3b8d6e1f0a2b3c4d5e",
                            "1ca0f967-209a-4e0d-8a21-3557db67376a", kHostNamespace};
const TSystemIdentity kEarlierBoot{kHere.MachineId, "0e7d6c5b-4a39-4821-9f0e-1d2c3b4a5968",
                                   kHostNamespace};
const TSystemIdentity kOtherMachine{"00000000000000000000000000000001", kHere.BootId,
                                    kHostNamespace};
const TSystemIdentity kOtherNamespace{kHere.MachineId, kHere.BootId, kHostNamespace + 8};
const TSystemIdentity kMachineUnknown{std::nullopt, kHere.BootId, kHostNamespace};
const TSystemIdentity kBootUnknown{kHere.MachineId, std::nullopt, kHostNamespace};
const TSystemIdentity kNamespaceUnknown{kHere.MachineId, kHere.BootId, std::nullopt};

// A reading of this system unless another is named.
TReading Kept(std::uint32_t index, std::string name, std::uint64_t in, std::uint64_t out,
              const TSystemIdentity& system = kHere) {
  return {system, {index, std::move(name), in, out}};
}

TInterfaceCounters Now(std::uint32_t index, std::string name, std::uint64_t in, std::uint64_t out) {
  return {index, std::move(name), in, out};
}

// One table for every rule: the readings of the last write, the interfaces present now, and
// what asking for them adds.
TEST(CatchUpTest, AddsWhatTheCountersMovedWhileClosed) {
  struct TCase {
    const char* What;
    std::vector<TReading> Stored;
    std::vector<TInterfaceCounters> Table;
    // What each ask adds, in turn.
    std::vector<TUsage> Added;
    // The rows of Table asked for, in turn; empty: all of them at start (TakeAll).
    std::vector<std::size_t> Asks = {};
    TSystemIdentity System = kHere;
  };
  const TCase cases[] = {
      {"unchanged counters",
       {Kept(1, "lo", 100, 100), Kept(2, "eth0", 1000, 500)},
       {Now(1, "lo", 100, 100), Now(2, "eth0", 1000, 500)},
       {{0, 0}, {0, 0}}},
      {"growth", {Kept(2, "eth0", 1000, 500)}, {Now(2, "eth0", 1500, 800)}, {{500, 300}}},
      {"renamed while closed: the index keeps its counters",
       {Kept(2, "eth0", 1000, 500)},
       {Now(2, "lan0", 1500, 800)},
       {{500, 300}}},
      {"two names swapped",
       {Kept(2, "eth0", 1000, 10), Kept(3, "eth1", 5000, 50)},
       {Now(2, "eth1", 1100, 20), Now(3, "eth0", 5200, 70)},
       {{100, 10}, {200, 20}}},
      {"made anew under its name: its old index is gone",
       {Kept(2, "eth0", 1000, 500)},
       {Now(7, "eth0", 300, 200)},
       {{300, 200}}},
      {"a new index whose name's old index is still present",
       {Kept(2, "eth0", 1000, 500)},
       {Now(7, "eth0", 300, 200), Now(2, "lan0", 1000, 500)},
       {{0, 0}, {0, 0}}},
      {"an interface without any reading",
       {Kept(2, "eth0", 1000, 500)},
       {Now(2, "eth0", 1000, 500), Now(9, "tun0", 70, 80)},
       {{0, 0}, {0, 0}}},
      {"reset: a counter below its reading counts all of its value, the other its growth",
       {Kept(2, "eth0", 1000, 500)},
       {Now(2, "eth0", 300, 700)},
       {{300, 200}}},
      {"an unknown index (0) pairs with nothing",
       {Kept(0, "eth0", 1000, 500)},
       {Now(0, "eth0", 1500, 800), Now(7, "eth0", 300, 200)},
       {{0, 0}, {0, 0}}},
      {"another boot pairs by name, not by index, and adds all the counters",
       {Kept(2, "eth0", 1000, 500, kEarlierBoot)},
       {Now(2, "wlan0", 40, 30), Now(5, "eth0", 300, 200)},
       {{0, 0}, {300, 200}}},
      {"another boot's readings beside this boot's were spent by an earlier run",
       {Kept(2, "eth0", 1000, 500), Kept(9, "usb0", 10, 10, kEarlierBoot)},
       {Now(2, "eth0", 1500, 800), Now(4, "usb0", 70, 80)},
       {{500, 300}, {0, 0}}},
      {"another machine",
       {Kept(2, "eth0", 1000, 500, kOtherMachine)},
       {Now(2, "eth0", 1500, 800)},
       {{0, 0}}},
      {"another namespace",
       {Kept(2, "eth0", 1000, 500, kOtherNamespace)},
       {Now(2, "eth0", 1500, 800)},
       {{0, 0}}},
      {"boot ID unknown in the reading",
       {Kept(2, "eth0", 1000, 500, kBootUnknown)},
       {Now(2, "eth0", 1500, 800)},
       {{0, 0}}},
      {"namespace unknown in the reading",
       {Kept(2, "eth0", 1000, 500, kNamespaceUnknown)},
       {Now(2, "eth0", 1500, 800)},
       {{0, 0}}},
      {"boot ID unknown now",
       {Kept(2, "eth0", 1000, 500)},
       {Now(2, "eth0", 1500, 800)},
       {{0, 0}},
       {},
       kBootUnknown},
      {"machine ID unknown now",
       {Kept(2, "eth0", 1000, 500)},
       {Now(2, "eth0", 1500, 800)},
       {{0, 0}},
       {},
       kMachineUnknown},
      {"asked twice for the same interface",
       {Kept(2, "eth0", 1000, 500)},
       {Now(2, "eth0", 1500, 800)},
       {{500, 300}, {0, 0}},
       {0, 0}},
      {"asked twice for one made anew",
       {Kept(2, "eth0", 1000, 500)},
       {Now(7, "eth0", 300, 200)},
       {{300, 200}, {0, 0}},
       {0, 0}},
      {"two made anew under one name spend one reading",
       {Kept(2, "eth0", 1000, 500)},
       {Now(7, "eth0", 300, 200), Now(8, "eth0", 40, 30)},
       {{300, 200}, {0, 0}}},
      {"two of one name after a boot spend one reading",
       {Kept(2, "eth0", 1000, 500, kEarlierBoot)},
       {Now(5, "eth0", 300, 200), Now(6, "eth0", 40, 30)},
       {{300, 200}, {0, 0}}},
      {"counters near 2^64",
       {Kept(2, "eth0", kMax - 1000, kMax), Kept(3, "eth1", kMax, 5)},
       {Now(2, "eth0", kMax, kMax), Now(3, "eth1", 10, kMax)},
       {{1000, 0}, {10, kMax - 5}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TCatchUp catchUp(c.Stored, c.System);
    std::vector<TUsage> added;
    if (c.Asks.empty()) {
      added = catchUp.TakeAll(c.Table);
    } else {
      for (const std::size_t row : c.Asks) added.push_back(catchUp.Take(c.Table[row], c.Table));
    }
    ASSERT_EQ(added.size(), c.Added.size());
    for (std::size_t k = 0; k < added.size(); ++k) {
      EXPECT_EQ(added[k].In, c.Added[k].In) << "ask " << k;
      EXPECT_EQ(added[k].Out, c.Added[k].Out) << "ask " << k;
    }
  }
}

// A well-formed line, with one field replaced by the case's text.
std::string Line(int field, const std::string& text) {
  std::vector<std::string> fields = {"#@reading", "5b1c", "1ca0", "4026531833",
                                     "2",         "eth0", "1000", "500"};
  fields[static_cast<std::size_t>(field)] = text;
  std::string line = fields[0];
  for (std::size_t k = 1; k < fields.size(); ++k) line += "\t" + fields[k];
  return line + "\n";
}

TEST(ReadingsTest, ParsesWellFormedLinesAndSkipsEverythingElse) {
  const TReading eth0{{"5b1c", "1ca0", kHostNamespace}, {2, "eth0", 1000, 500}};
  struct TCase {
    std::string Text;
    std::optional<TReading> Expected;  // nullopt: the line is skipped
  };
  TReading named = eth0;
  named.Interface.Name = "Wi-Fi \xC3\xBC #2";
  const TReading largest{{"5b1c", "1ca0", kMax}, {UINT32_MAX, "eth0", kMax, kMax}};
  const TCase cases[] = {
      {Line(0, "#@reading"), eth0},
      {Line(7, "500\r"), eth0},  // a CRLF line end
      {Line(5, named.Interface.Name), named},
      {"#@reading\t5b1c\t1ca0\t18446744073709551615\t4294967295\teth0\t18446744073709551615\t"
       "18446744073709551615\n",
       largest},
      // Another number of fields.
      {"#@reading\t5b1c\t1ca0\t4026531833\t2\teth0\t1000\n", std::nullopt},
      {Line(7, "500\t1"), std::nullopt},
      {Line(5, "eth\t0"), std::nullopt},
      // Empty IDs and numbers.
      {Line(1, ""), std::nullopt},
      {Line(2, ""), std::nullopt},
      {Line(3, ""), std::nullopt},
      {Line(6, ""), std::nullopt},
      // Not decimal.
      {Line(4, "x2"), std::nullopt},
      {Line(4, "-2"), std::nullopt},
      {Line(6, "+1000"), std::nullopt},
      {Line(6, "1e3"), std::nullopt},
      {Line(7, " 500"), std::nullopt},
      {Line(3, "0x10"), std::nullopt},
      // Out of range.
      {Line(3, "18446744073709551616"), std::nullopt},
      {Line(4, "4294967296"), std::nullopt},
      {Line(6, "18446744073709551616"), std::nullopt},
      {Line(7, "99999999999999999999999"), std::nullopt},
      // Index 0: an unknown index.
      {Line(4, "0"), std::nullopt},
      // A CR within a field: no line the program writes holds one.
      {Line(1, "5b\r1c"), std::nullopt},
      {Line(5, "eth\r0"), std::nullopt},
      // Other lines of the totals file.
      {Line(0, "#@readings"), std::nullopt},
      {Line(0, "# reading"), std::nullopt},
      {"# Zelmora usage totals\n", std::nullopt},
      {"2026-12-17\teth0\t1000\t500\n", std::nullopt},
      {"2026-12\teth0\t1000\t500\n", std::nullopt},
      {"\n", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<TReading> readings = ParseReadings(c.Text);
    if (c.Expected.has_value()) {
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_TRUE(readings[0] == *c.Expected);
    } else {
      EXPECT_TRUE(readings.empty());
    }
  }
}

// A reading's line is one that starts with the marker: the first line of the text, one after
// a line with a '#' in its name, and the last line without a line end are readings; a marker
// within a line, or after a blank, is not.
TEST(ReadingsTest, ReadingsAreTakenWhereALineStartsOnly) {
  const std::string eth0 = Line(0, "#@reading");
  std::string text = eth0;                          // the first line
  text += "2026-12-17\tbr#1\t1\t2\n";               // a '#' within a line of totals
  text += Line(5, "lo#2");                          // a '#' within the reading's own name
  text += "2026-12-17\tx\t1\t2 " + eth0;            // the marker within a line
  text += " " + eth0;                               // after a blank
  text += "#\n#@caught-up\t2026-12-17\tx\t1\t2\n";  // other comments
  text += Line(5, "wlan0");
  text.pop_back();  // the last line without its line end
  const TReading expected{{"5b1c", "1ca0", kHostNamespace}, {2, "eth0", 1000, 500}};
  TReading lo = expected;
  lo.Interface.Name = "lo#2";
  TReading wlan0 = expected;
  wlan0.Interface.Name = "wlan0";
  const std::vector<TReading> readings = ParseReadings(text);
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_TRUE(readings == (std::vector<TReading>{expected, lo, wlan0}));
}

// A totals text split by machine: "a" and "b" machine IDs, "t:" a line of totals, "r:" the
// readings' line of a machine. Each case gives this machine's lines (the others left empty, so
// that the lines keep their numbers) and the other machines' parts, each under its machine line.
TEST(ReadingsTest, ASharedFileIsSplitByTheMachineOfEachPart) {
  const auto reading = [](const char* machine) {
    return std::string("#@reading\t") + machine + "\tboot\t1\t2\teth0\t3\t4\n";
  };
  const std::string ra = reading("a"), rb = reading("b");
  struct TCase {
    const char* What;
    std::string Text;
    std::optional<std::string> Machine;
    std::string Own;
    std::string Others;
  } const cases[] = {
      {"no parts, no readings: this machine's", "t1\nt2\n", "a", "t1\nt2\n", ""},
      {"no parts, this machine's readings", "t1\n" + ra, "a", "t1\n" + ra, ""},
      {"no parts, another's readings", "t1\n" + rb, "a", "\n\n", "#@machine\tb\nt1\n" + rb},
      {"parts: this machine's and another's, CRLF kept",
       "#@machine\tb\r\nt1\r\n#@machine\ta\r\nt2\r\n#@machine\tb\nt3", "a", "\n\n\nt2\r\n\n\n",
       "#@machine\tb\r\nt1\r\n#@machine\tb\nt3\n"},
      {"no machine ID: the lines before the first part", "t1\n" + rb + "#@machine\ta\nt2\n",
       std::nullopt, "t1\n" + rb + "\n\n", "#@machine\ta\nt2\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TMachineParts parts = SplitByMachine(c.Text, c.Machine);
    EXPECT_EQ(parts.Own, c.Own);
    EXPECT_EQ(parts.Others, c.Others);
  }
  EXPECT_EQ(MachineLine("a"), "#@machine\ta\n");
  EXPECT_EQ(MachineLine(std::nullopt), "");
}

// The lines go after the totals' own: a reader of the totals skips them, and the readings come
// back as they were, in their order. What could not be read back is not written.
TEST(ReadingsTest, FormatThenParseGivesTheReadingsBack) {
  const std::vector<TReading> writable = {Kept(1, "lo", 0, 0), Kept(2, "eth0", 1000, 500),
                                          Kept(3, "Wi-Fi \xC3\xBC #2", kMax, 7, kEarlierBoot)};
  std::vector<TReading> all = writable;
  all.insert(all.begin() + 1, Kept(4, "usb0", 1, 1, kBootUnknown));
  all.push_back(Kept(5, "eth\t1", 1, 1));
  all.push_back(Kept(0, "eth2", 1, 1));
  all.push_back(Kept(6, "eth3", 1, 1, {"", kHere.BootId, kHostNamespace}));
  all.push_back(Kept(7, "eth4", 1, 1, {kHere.MachineId, "1ca0\n", kHostNamespace}));

  TUsageTotals totals;
  totals.Add("eth0", {2026, 12, 17}, 40, 30);
  const std::string text = totals.Format() + FormatReadings(all);

  EXPECT_EQ(FormatReadings(all), FormatReadings(writable));
  EXPECT_TRUE(ParseReadings(text) == writable);
  const std::optional<TUsageTotals> back = TUsageTotals::Parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Day("eth0", {2026, 12, 17}), (TUsage{40, 30}));
}

TEST(ReadingsTest, ReadsTheIdentityFromItsFiles) {
  const TTempFolder folder;
  const std::string machineId = folder.Path() + "/machine-id";
  const std::string bootId = folder.Path() + "/boot_id";
  const std::string missing = folder.Path() + "/missing";
  struct stat info {};
  ASSERT_EQ(::stat(folder.Path().c_str(), &info), 0);
  const std::uint64_t folderInode = info.st_ino;

  struct TCase {
    std::string Contents;
    std::optional<std::string> Id;
  };
  for (const TCase& c :
       {TCase{"5b1c0d9e\n", "5b1c0d9e"}, TCase{"5b1c0d9e", "5b1c0d9e"}, TCase{"", std::nullopt},
        TCase{"\n", std::nullopt}, TCase{"5b1c\t0d9e\n", std::nullopt},
        TCase{"5b1c\n0d9e\n", std::nullopt}, TCase{"5b1c0d9e\r\n", std::nullopt},
        TCase{std::string(5000, 'a'), std::nullopt}}) {
    SCOPED_TRACE(c.Contents);
    Put(machineId, c.Contents);
    Put(bootId, "1ca0f967-209a-4e0d-8a21-3557db67376a\n");
    const TSystemIdentity read = ReadIdentity(machineId, bootId, folder.Path());
    EXPECT_EQ(read.MachineId, c.Id);
    EXPECT_EQ(read.BootId, "1ca0f967-209a-4e0d-8a21-3557db67376a");
    EXPECT_EQ(read.NetNamespace, folderInode);
  }
  const TSystemIdentity none = ReadIdentity(missing, missing, missing);
  EXPECT_EQ(none.MachineId, std::nullopt);
  EXPECT_EQ(none.BootId, std::nullopt);
  EXPECT_EQ(none.NetNamespace, std::nullopt);
}

}  // namespace
}  // namespace zelmora
