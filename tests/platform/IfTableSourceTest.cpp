// Zelmora - network traffic monitor. Tests of the interface rows, /proc/net/dev and the
// choice between the two ways of reading the table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TableRows.h"
#include "platform/linux/IfTableSource.h"
#include "platform/linux/ProcNetDev.h"

namespace zelmora {
namespace {

using test::Row;

std::string Descr(const MIB_IFROW& row) {
  return std::string(reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen - 1);
}

TEST(SetIfRow, FillsTheFiveFieldsWithAll64BitsOfTheCounters) {
  MIB_IFROW row{};
  SetIfRow(row, "enp3s0", 0x1'0000'0005ull, 0xFFFF'FFFF'FFFF'FFFFull, 7);
  EXPECT_EQ(row.dwIndex, 7u);
  EXPECT_EQ(row.dwInOctets, 0x1'0000'0005ull);
  EXPECT_EQ(row.dwOutOctets, 0xFFFF'FFFF'FFFF'FFFFull);
  EXPECT_EQ(row.dwDescrLen, 7u);
  EXPECT_EQ(Descr(row), "enp3s0");
  EXPECT_EQ(row.bDescr[6], 0);

  const MIB_IFROW longest = Row(std::string(300, 'x'), 0, 0);
  EXPECT_EQ(longest.dwDescrLen, 256u);
  EXPECT_EQ(longest.bDescr[255], 0);
}

TEST(ProcNetDev, ReadsNamesAndByteCountersInFileOrder) {
  TProcNetDevSource source(ZELMORA_TEST_DATA "/proc_net_dev.txt");
  TMIBIfArray rows;
  ASSERT_TRUE(source.GetIfTable(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Descr(rows[0]), "lo");
  EXPECT_EQ(rows[0].dwInOctets, 5'000'000'000ull);
  EXPECT_EQ(rows[0].dwOutOctets, 4'294'967'297u);
  EXPECT_EQ(Descr(rows[1]), "enp3s0");
  EXPECT_EQ(rows[1].dwInOctets, 1500u);
  EXPECT_EQ(rows[1].dwOutOctets, 250u);
  EXPECT_EQ(Descr(rows[2]), "wlp2s0");
}

TEST(ProcNetDev, TextOfAnotherShapeIsAFailedRead) {
  const std::string heading =
      "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
  const std::string cases[] = {
      "",
      "lo: 1 2 3 4 5 6 7 8 9\n",                         // no heading
      heading + "lo 1 2 3 4 5 6 7 8 9\n",                // no colon
      heading + "lo: 1 2 3 4 5 6 7 8\n",                 // sent bytes missing
      heading + "lo: 1 2 x 4 5 6 7 8 9\n",               // not a number
      heading + "lo: 99999999999999999999 0 0 0 0 0 0 0 0\n",  // beyond 64 bits
  };
  for (const auto& text : cases) {
    TMIBIfArray rows;
    EXPECT_FALSE(ParseProcNetDev(text, rows)) << text;
  }
  TMIBIfArray rows;
  EXPECT_TRUE(ParseProcNetDev(heading, rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(TProcNetDevSource("/nonexistent/net/dev").GetIfTable(rows));
}

// A primary source that answers from a script and counts its calls.
class TFakeProbe final : public TProbingIfTableSource {
 public:
  explicit TFakeProbe(TIfReadResult answer) : FAnswer(answer) {}
  TIfReadResult Read(TMIBIfArray& rows) override {
    ++*Calls;
    rows.push_back(Row("primary", 1, 2));
    return FAnswer;
  }
  std::shared_ptr<int> Calls = std::make_shared<int>(0);

 private:
  TIfReadResult FAnswer;
};

class TFakeSource final : public TIfTableSource {
 public:
  bool GetIfTable(TMIBIfArray& rows) override {
    ++*Calls;
    rows.push_back(Row("fallback", 3, 4));
    return true;
  }
  std::shared_ptr<int> Calls = std::make_shared<int>(0);
};

TEST(TFallbackIfTableSource, SwitchesForGoodOnlyWhenThePrimaryIsRefused) {
  struct Case {
    TIfReadResult answer;
    bool ok;
    const char* descr;
    int primaryCalls, fallbackCalls;
    bool usesFallback;
  };
  const Case cases[] = {
      {TIfReadResult::Ok, true, "primary", 2, 0, false},
      {TIfReadResult::Failed, false, "", 2, 0, false},
      {TIfReadResult::Refused, true, "fallback", 1, 2, true},
  };
  for (const auto& c : cases) {
    auto primary = std::make_unique<TFakeProbe>(c.answer);
    auto fallback = std::make_unique<TFakeSource>();
    const auto primaryCalls = primary->Calls;
    const auto fallbackCalls = fallback->Calls;
    TFallbackIfTableSource source(std::move(primary), std::move(fallback));
    for (int read = 0; read < 2; ++read) {
      TMIBIfArray rows;
      EXPECT_EQ(source.GetIfTable(rows), c.ok);
      if (c.ok) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Descr(rows[0]), c.descr);
      }
    }
    EXPECT_EQ(*primaryCalls, c.primaryCalls);
    EXPECT_EQ(*fallbackCalls, c.fallbackCalls);
    EXPECT_EQ(source.UsesFallback(), c.usesFallback);
  }
}

}  // namespace
}  // namespace zelmora
