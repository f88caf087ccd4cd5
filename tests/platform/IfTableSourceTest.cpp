// Zelmora - network traffic monitor. Tests of the interface rows, /proc/net/dev and the
// choice between the two ways of reading the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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
  EXPECT_EQ(std::uint64_t{row.dwInOctets}, 0x1'0000'0005ull);
  EXPECT_EQ(std::uint64_t{row.dwOutOctets}, 0xFFFF'FFFF'FFFF'FFFFull);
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
  EXPECT_EQ(std::uint64_t{rows[0].dwInOctets}, 5'000'000'000ull);
  EXPECT_EQ(std::uint64_t{rows[0].dwOutOctets}, 4'294'967'297u);
  EXPECT_EQ(Descr(rows[1]), "enp3s0");
  EXPECT_EQ(std::uint64_t{rows[1].dwInOctets}, 1500u);
  EXPECT_EQ(std::uint64_t{rows[1].dwOutOctets}, 250u);
  EXPECT_EQ(Descr(rows[2]), "wlp2s0");
}

// Whether byte `at` of a row belongs to a field that is read: the index, the two counters,
// the description's length and its counted bytes.
bool IsReadField(const MIB_IFROW& row, std::size_t at) {
  const auto within = [at](std::size_t offset, std::size_t size) {
    return at >= offset && at < offset + size;
  };
  return within(offsetof(MIB_IFROW, dwIndex), sizeof(row.dwIndex)) ||
         within(offsetof(MIB_IFROW, dwInOctets), sizeof(row.dwInOctets)) ||
         within(offsetof(MIB_IFROW, dwOutOctets), sizeof(row.dwOutOctets)) ||
         within(offsetof(MIB_IFROW, dwDescrLen), sizeof(row.dwDescrLen)) ||
         within(offsetof(MIB_IFROW, bDescr), row.dwDescrLen);
}

// A tick fills hundreds to thousands of 860-byte rows and reads five fields of each: the
// readers write those and leave every other byte as it was. The rows are read into storage
// full of a pattern, which must still be there outside the fields.
TEST(IfTableRows, ReadersWriteNoByteOutsideTheFieldsThatAreRead) {
  TRtnlIfTable rtnetlink;
  TProcNetDevSource fixture(ZELMORA_TEST_DATA "/proc_net_dev.txt");
  TProcNetDevSource file;
  struct Case {
    const char* what;
    std::function<bool(TMIBIfArray&)> read;
  };
  const auto overNetlink = [&](TMIBIfArray& rows) {
    return rtnetlink.Read(rows) == TIfReadResult::Ok;
  };
  const Case cases[] = {
      {"rtnetlink, names from a dump", overNetlink},
      {"rtnetlink, names known", overNetlink},
      {"/proc/net/dev fixture", [&](TMIBIfArray& rows) { return fixture.GetIfTable(rows); }},
      {"/proc/net/dev", [&](TMIBIfArray& rows) { return file.GetIfTable(rows); }},
  };
  constexpr std::uint8_t kPattern = 0xA5;
  constexpr std::size_t kRows = 1024;  // more than the interfaces of any test machine
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMIBIfArray rows(kRows);
    std::memset(static_cast<void*>(rows.data()), kPattern, kRows * sizeof(MIB_IFROW));
    rows.clear();  // the storage, and the pattern in it, stay
    ASSERT_TRUE(c.read(rows));
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.capacity(), kRows) << "read into new storage";
    for (const MIB_IFROW& row : rows) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&row);
      std::size_t written = 0, first = sizeof(MIB_IFROW);
      for (std::size_t at = 0; at < sizeof(MIB_IFROW); ++at) {
        if (IsReadField(row, at) || bytes[at] == kPattern) continue;
        ++written;
        first = std::min(first, at);
      }
      EXPECT_EQ(written, 0u) << Descr(row) << ": bytes written from byte " << first;
    }
  }
}

TEST(ProcNetDev, TextOfAnotherShapeIsAFailedRead) {
  const std::string heading = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
  const std::string cases[] = {
      "",
      "lo: 1 2 3 4 5 6 7 8 9\n",                               // no heading
      heading + "lo 1 2 3 4 5 6 7 8 9\n",                      // no colon
      heading + "lo: 1 2 3 4 5 6 7 8\n",                       // sent bytes missing
      heading + "lo: 1 2 x 4 5 6 7 8 9\n",                     // not a number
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
