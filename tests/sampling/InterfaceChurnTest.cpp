// Zelmora - network traffic monitor. The sampling tick against the real kernel while
// interfaces come and go: in a network namespace of the test's own, the chosen veth end's
// figures equal the kernel's own counter deltas while an interface listed before it is
// deleted and another one is added, and the added one can be chosen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "NetNamespace.h"
#include "Privileged.h"
#include "platform/IPHLPAPI.h"
#include "sampling/Statistics.h"

namespace zelmora {
namespace {

using test::Shell;

// The kernel's own counter of an interface of this thread's namespace. /sys shows the
// namespace of whoever mounted it, so a child process mounts its own in a mount namespace
// of its own (a thread of a threaded process cannot leave the shared one).
std::uint64_t SysCounter(const std::string& interface, const char* file) {
  const std::string command = "unshare -m sh -c 'mount -t sysfs sysfs /sys && cat /sys/class/net/" +
                              interface + "/statistics/" + file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long long value = 0;
  const bool read = std::fscanf(pipe, "%llu", &value) == 1;
  const bool exited = ::pclose(pipe) == 0;
  EXPECT_TRUE(read && exited) << command;
  return value;
}

// Sends count UDP datagrams of size bytes to address (port 9, discard). The address has a
// fixed neighbour entry on a veth end, so they leave through it and nothing answers.
void SendUdp(const char* address, int count, std::size_t size) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  ASSERT_EQ(::inet_pton(AF_INET, address, &to.sin_addr), 1);
  const std::vector<char> payload(size, 'z');
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof(to)),
              static_cast<ssize_t>(size));
  }
  ::close(fd);
}

// A veth pair NAME0/NAME1, both up, NAME0 with 10.N.0.1/24 and a fixed neighbour 10.N.0.2.
bool AddVeth(const std::string& name, int subnet) {
  const std::string net = "10." + std::to_string(subnet) + ".0.";
  return Shell("ip link add " + name + "0 type veth peer name " + name + "1") &&
         Shell("ip link set " + name + "0 up") && Shell("ip link set " + name + "1 up") &&
         Shell("ip addr add " + net + "1/24 dev " + name + "0") &&
         Shell("ip neigh add " + net + "2 lladdr 02:00:00:00:00:02 dev " + name + "0 nud permanent");
}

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
  std::int32_t RateIn = -1, RateOut = -1, TrendIn = -1, TrendOut = -1;
  TCustomComboBox ComboBox1;
  TTimer Timer2;

 private:
  std::unique_ptr<TIfTableSource> FSource;

 public:
  TTrafficSampler Sampler{*FSource, ComboBox1, Timer2, {Stats, RateIn, RateOut, TrendIn, TrendOut}};
};

TEST(InterfaceChurn, TheChosenInterfaceShowsItsOwnTrafficWhileOthersComeAndGo) {
  const bool ran = test::RunInPrivateNetns([] {
    // No IPv6: its router solicitations would add traffic of their own at any moment.
    ASSERT_TRUE(Shell("sysctl -w net.ipv6.conf.all.disable_ipv6=1") &&
                Shell("sysctl -w net.ipv6.conf.default.disable_ipv6=1"));
    ASSERT_TRUE(Shell("ip link set lo up"));
    ASSERT_TRUE(Shell("ip link add before0 type ifb"));  // listed before the chosen one
    ASSERT_TRUE(AddVeth("zv", 9));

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
    std::uint64_t sent = SysCounter("zv0", "tx_bytes");
    std::uint64_t received = SysCounter("zv0", "rx_bytes");

    // One way: out of zv0, nothing back. The interface before it goes, another comes.
    ASSERT_TRUE(Shell("ip link del before0"));
    ASSERT_TRUE(AddVeth("zw", 8));
    SendUdp("10.9.0.2", 50, 1000);
    f.Tick();
    const std::uint64_t sentNow = SysCounter("zv0", "tx_bytes");
    EXPECT_GE(sentNow - sent, 50u * 1000u);
    EXPECT_EQ(static_cast<std::uint64_t>(f.RateOut), sentNow - sent);
    EXPECT_EQ(static_cast<std::uint64_t>(f.RateIn), SysCounter("zv0", "rx_bytes") - received);
    EXPECT_EQ(f.RateIn, 0);

    // The new veth end is listed; chosen, it shows its own traffic.
    const std::vector<std::string> items = f.Items();
    EXPECT_NE(std::find(items.begin(), items.end(), "zw0"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "before0"), items.end()) << "kept";
    f.ComboBox1.SetText("zw0");
    sent = SysCounter("zw0", "tx_bytes");
    SendUdp("10.8.0.2", 20, 700);
    f.Tick();
    EXPECT_EQ(static_cast<std::uint64_t>(f.RateOut), SysCounter("zw0", "tx_bytes") - sent);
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
