// Zelmora - network traffic monitor. The sampling tick against the real kernel while
// interfaces come and go: in a network namespace of the test's own, the chosen veth end's
// figures equal the kernel's own counter deltas while an interface listed before it is
// deleted and another one is added, and the added one can be chosen.
#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "NetNamespace.h"
#include "Privileged.h"
#include "platform/IPHLPAPI.h"
#include "sampling/Statistics.h"

namespace zelmora {
namespace {

using test::Shell;

class TChurnFixture {
 public:
  TChurnFixture() : FSource(CreateIfTableSource()) {}
  void Start() { Sampler.CaptureMIBData(true); }
  void Tick() { Sampler.Timer2Timer(); }
  [[nodiscard]] std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (int k = 0; k < ComboBox1.Items().Count(); ++k) items.push_back(ComboBox1.Items()[k]);
    return items;
  }

  TStatArr Stats;
  std::int64_t RateIn = -1, RateOut = -1, TrendIn = -1, TrendOut = -1;
  TCustomComboBox ComboBox1;
  TTimer Timer2;

 private:
  std::unique_ptr<TIfTableSource> FSource;

 public:
  TTrafficSampler Sampler{*FSource, ComboBox1, Timer2, {Stats, RateIn, RateOut, TrendIn, TrendOut}};
};

TEST(InterfaceChurn, TheChosenInterfaceShowsItsOwnTrafficWhileOthersComeAndGo) {
  const bool ran = test::RunInPrivateNetns([] {
    ASSERT_TRUE(test::MountOwnSysfs());
    ASSERT_TRUE(Shell("ip link set lo up"));
    ASSERT_TRUE(Shell("ip link add before0 type ifb"));  // listed before the chosen one
    ASSERT_TRUE(test::AddOneWayVeth("zv", 9));

    TChurnFixture f;
    f.Start();
    TMIBIfArray rows;
    ASSERT_TRUE(CreateIfTableSource()->GetIfTable(rows));
    for (const MIB_IFROW& row : rows) {
      const std::string name = RowDescription(row);
      EXPECT_EQ(row.dwIndex, ::if_nametoindex(name.c_str())) << name;
    }
    f.ComboBox1.SetText("zv0");
    f.Tick();
    std::uint64_t sent = test::SysfsCounter("zv0", "tx_bytes");
    std::uint64_t received = test::SysfsCounter("zv0", "rx_bytes");

    // One way: out of zv0, nothing back. The interface before it goes, another comes.
    ASSERT_TRUE(Shell("ip link del before0"));
    ASSERT_TRUE(test::AddOneWayVeth("zw", 8));
    test::SendDatagrams("10.9.0.2", 50, 1000);
    f.Tick();
    const std::uint64_t sentNow = test::SysfsCounter("zv0", "tx_bytes");
    EXPECT_GE(sentNow - sent, 50u * 1000u);
    EXPECT_EQ(static_cast<std::uint64_t>(f.RateOut), sentNow - sent);
    EXPECT_EQ(static_cast<std::uint64_t>(f.RateIn),
              test::SysfsCounter("zv0", "rx_bytes") - received);
    EXPECT_EQ(f.RateIn, 0);

    // The new veth end is listed; chosen, it shows its own traffic.
    const std::vector<std::string> items = f.Items();
    EXPECT_NE(std::find(items.begin(), items.end(), "zw0"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "before0"), items.end()) << "kept";
    f.ComboBox1.SetText("zw0");
    sent = test::SysfsCounter("zw0", "tx_bytes");
    test::SendDatagrams("10.8.0.2", 20, 700);
    f.Tick();
    EXPECT_EQ(static_cast<std::uint64_t>(f.RateOut), test::SysfsCounter("zw0", "tx_bytes") - sent);
    EXPECT_GE(f.RateOut, 20 * 700);

    // The one that went away, chosen, moves nothing.
    f.ComboBox1.SetText("before0");
    f.Tick();
    EXPECT_EQ(f.RateOut, 0);
    EXPECT_EQ(f.RateIn, 0);
  });
  if (!ran) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to make network namespaces (CAP_SYS_ADMIN)");
}

}  // namespace
}  // namespace zelmora
