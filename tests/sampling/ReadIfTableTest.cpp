// Zelmora - network traffic monitor. Tests of one snapshot of the interface table.
#include <gtest/gtest.h>

#include <cstring>

#include "TableRows.h"
#include "sampling/IPHelper.h"
#include "sampling/Statistics.h"

namespace zelmora {
namespace {

using test::Row;
using test::TScriptedSource;

TEST(ReadIfTable, CopiesEveryRowInTheSourcesOrder) {
  // Not sorted by anything: the source's order is the order.
  TScriptedSource source({TMIBIfArray{Row("wlp2s0", 7, 8), Row("lo", 1, 2), Row("enp3s0", 4, 5)}});
  TMIBIfArray table;
  ReadIfTable(table, source);
  ASSERT_EQ(table.size(), 3u);
  const char* names[] = {"wlp2s0", "lo", "enp3s0"};
  // Each row's out counter is its in counter plus one, so a swap of the two fields would show:
  // "wlp2s0" has 7 in, 8 out.
  const std::uint32_t in[] = {7, 1, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(RowDescription(table[i]), names[i]);
    EXPECT_EQ(std::uint64_t{table[i].dwInOctets}, in[i]);
    EXPECT_EQ(std::uint64_t{table[i].dwOutOctets}, in[i] + 1);
    // The length counts the terminating NUL, so "lo" gives 3.
    EXPECT_EQ(table[i].dwDescrLen, std::strlen(names[i]) + 1);
  }
}

TEST(ReadIfTable, AFailedOrEmptyReadLeavesTheArrayAsPassed) {
  // The array starts with a row because an empty one could not show whether a read had cleared it.
  const TMIBIfArray before{Row("kept", 11, 22)};
  struct Case {
    const char* what;
    std::optional<TMIBIfArray> read;
  };
  // nullopt makes the source report failure, while the empty array is a read that succeeds with no
  // rows; both must leave "kept" in place.
  const Case cases[] = {{"failed read", std::nullopt}, {"no rows", TMIBIfArray{}}};
  for (const auto& c : cases) {
    TScriptedSource source({c.read});
    TMIBIfArray table = before;
    ReadIfTable(table, source);
    ASSERT_EQ(table.size(), 1u) << c.what;
    EXPECT_EQ(RowDescription(table[0]), "kept") << c.what;
    EXPECT_EQ(std::uint64_t{table[0].dwInOctets}, 11u) << c.what;
  }
}

TEST(ReadIfTable, ATableChangedDuringOneReadSpoilsOnlyThatSnapshot) {
  // The script is used up one entry per read: first the failure, then the two rows.
  TScriptedSource source({std::nullopt, TMIBIfArray{Row("lo", 1, 2), Row("ifb0", 0, 0)}});
  TMIBIfArray spoiled;
  ReadIfTable(spoiled, source);
  EXPECT_TRUE(spoiled.empty());
  TMIBIfArray next;
  ReadIfTable(next, source);
  EXPECT_EQ(next.size(), 2u);
  // A retry inside the first call would have taken the second entry and filled spoiled with two
  // rows.
  EXPECT_EQ(source.Calls, 2) << "a failed read is not repeated";
}

}  // namespace
}  // namespace zelmora
