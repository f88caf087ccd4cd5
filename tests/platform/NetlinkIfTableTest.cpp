// Zelmora - network traffic monitor. The rtnetlink table against a real kernel, in a
// network namespace that the test makes and that vanishes with it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "NetNamespace.h"
#include "Privileged.h"
#include "platform/linux/NetlinkIfTable.h"
#include "platform/linux/ProcNetDev.h"

namespace zelmora {
namespace {

using test::Shell;

struct TNamedRow {
  std::string Name;
  std::uint64_t In, Out;
  bool operator==(const TNamedRow&) const = default;
};

std::vector<TNamedRow> Named(const TMIBIfArray& rows) {
  std::vector<TNamedRow> named;
  for (const auto& row : rows) {
    named.push_back({std::string(reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen - 1),
                     row.dwInOctets, row.dwOutOctets});
  }
  return named;
}

std::vector<std::string> Names(const TMIBIfArray& rows) {
  std::vector<std::string> names;
  for (const auto& row : Named(rows)) names.push_back(row.Name);
  return names;
}

// Sends one UDP datagram of the given size to the discard port on 127.0.0.1.
void SendLoopbackDatagram(std::size_t size) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string payload(size, 'z');
  EXPECT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(size));
  ::close(fd);
}

TEST(TRtnlIfTable, FollowsTheKernelsTableAndTakesNamesOnlyWhenNeeded) {
  const bool entered = test::RunInPrivateNetns([] {
    TRtnlIfTable table;
    TMIBIfArray first;
    ASSERT_EQ(table.Read(first), TIfReadResult::Ok);
    EXPECT_EQ(Names(first), std::vector<std::string>{"lo"});
    EXPECT_EQ(table.NameLoads(), 1);

    // New interfaces appear at the end, in the order they were made, with their names,
    // which the kernel's notes bring: no second dump of every link.
    ASSERT_TRUE(Shell("ip link add zt0 type ifb && ip link add zt1 type ifb"));
    TMIBIfArray grown;
    ASSERT_EQ(table.Read(grown), TIfReadResult::Ok);
    EXPECT_EQ(Names(grown), (std::vector<std::string>{"lo", "zt0", "zt1"}));
    EXPECT_EQ(table.NameLoads(), 1);

    TMIBIfArray steady;
    ASSERT_EQ(table.Read(steady), TIfReadResult::Ok);
    EXPECT_EQ(table.NameLoads(), 1) << "an unchanged table needs no name dump";

    // Deleted and made again, an interface moves to the end, under a new index.
    const std::uint32_t oldIndex = grown[1].dwIndex;
    ASSERT_TRUE(Shell("ip link del zt0 && ip link add zt0 type ifb"));
    TMIBIfArray moved;
    ASSERT_EQ(table.Read(moved), TIfReadResult::Ok);
    EXPECT_EQ(Names(moved), (std::vector<std::string>{"lo", "zt1", "zt0"}));
    EXPECT_NE(moved[2].dwIndex, oldIndex);
    EXPECT_EQ(moved[2].dwIndex, ::if_nametoindex("zt0"));

    // Renamed, it shows its new name at once.
    ASSERT_TRUE(Shell("ip link set zt1 name zr1"));
    TMIBIfArray renamed;
    ASSERT_EQ(table.Read(renamed), TIfReadResult::Ok);
    EXPECT_EQ(Names(renamed), (std::vector<std::string>{"lo", "zr1", "zt0"}));
    EXPECT_EQ(table.NameLoads(), 1);

    // With traffic on a quiet loopback, the counters agree with the kernel's text table.
    ASSERT_TRUE(Shell("ip link set lo up"));
    SendLoopbackDatagram(1000);
    SendLoopbackDatagram(2345);
    TMIBIfArray counted;
    ASSERT_EQ(table.Read(counted), TIfReadResult::Ok);
    TMIBIfArray text;
    ASSERT_TRUE(TProcNetDevSource("/proc/thread-self/net/dev").GetIfTable(text));
    EXPECT_EQ(Named(counted), Named(text));
    EXPECT_GE(counted[0].dwOutOctets, 3345u);
    EXPECT_EQ(counted[0].dwInOctets, counted[0].dwOutOctets);
  });
  if (!entered) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to make network namespaces (root)");
}

std::vector<TNamedRow> SysfsRows(const std::vector<std::string>& interfaces) {
  std::vector<TNamedRow> rows;
  for (const auto& name : interfaces) {
    rows.push_back(
        {name, test::SysfsCounter(name, "rx_bytes"), test::SysfsCounter(name, "tx_bytes")});
  }
  return rows;
}

// The rows of the named interfaces, in the order asked for.
std::vector<TNamedRow> RowsOf(const TMIBIfArray& table,
                              const std::vector<std::string>& interfaces) {
  std::vector<TNamedRow> rows;
  for (const auto& name : interfaces) {
    for (const auto& row : Named(table)) {
      if (row.Name == name) rows.push_back(row);
    }
  }
  return rows;
}

// On loopback received equals sent, so only traffic one way tells the two counters apart: on
// a veth pair the sending end zv0 counts the datagrams as sent and its peer zv1 as received.
// Both ways of reading the table must agree with the kernel's statistics in sysfs.
TEST(InterfaceTableReaders, TellReceivedFromSentOnAVethPairWithTrafficOneWay) {
  const bool entered = test::RunInPrivateNetns([] {
    ASSERT_TRUE(test::MountOwnSysfs());
    ASSERT_TRUE(test::AddOneWayVeth("zv", 9));
    test::SendDatagrams("10.9.0.2", 1, 1000);
    test::SendDatagrams("10.9.0.2", 1, 2345);

    const std::vector<std::string> pair = {"zv0", "zv1"};
    const std::vector<TNamedRow> kernel = SysfsRows(pair);
    ASSERT_EQ(kernel.size(), 2u);
    ASSERT_GE(kernel[0].Out, 3345u) << "the datagrams left through zv0";
    ASSERT_NE(kernel[0].In, kernel[0].Out) << "traffic went one way only";
    TRtnlIfTable netlink;
    TMIBIfArray viaNetlink;
    ASSERT_EQ(netlink.Read(viaNetlink), TIfReadResult::Ok);
    TMIBIfArray viaText;
    ASSERT_TRUE(TProcNetDevSource("/proc/thread-self/net/dev").GetIfTable(viaText));
    ASSERT_EQ(SysfsRows(pair), kernel) << "the links stayed quiet while they were read";

    EXPECT_EQ(RowsOf(viaNetlink, pair), kernel) << "rtnetlink";
    EXPECT_EQ(RowsOf(viaText, pair), kernel) << "/proc/net/dev";
  });
  if (!entered) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to make network namespaces (root)");
}

}  // namespace
}  // namespace zelmora
