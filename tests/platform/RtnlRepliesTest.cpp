// Zelmora - network traffic monitor. The rtnetlink replies parsed from bytes that the test
// lays out as the kernel does, without a socket.
#include <gtest/gtest.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/RtnlReplies.h"

namespace zelmora {
namespace {

constexpr std::uint32_t kSeq = 7;

// Appends one message of the given type and payload, aligned as the kernel aligns them.
void AddMessage(std::string& datagram, std::uint16_t type, const std::string& payload,
                std::uint16_t flags = NLM_F_MULTI) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size());
  header.nlmsg_type = type;
  header.nlmsg_flags = flags;
  header.nlmsg_seq = kSeq;
  datagram.append(reinterpret_cast<const char*>(&header), sizeof(header));
  datagram += payload;
  datagram.append(NLMSG_ALIGN(datagram.size()) - datagram.size(), '\0');
}

// An RTM_NEWSTATS payload whose IFLA_STATS_LINK_64 holds size bytes of the counters.
std::string StatsPayload(std::uint32_t index, std::size_t size, std::uint64_t in,
                         std::uint64_t out) {
  if_stats_msg stats{};
  stats.ifindex = index;
  stats.filter_mask = 1u << (IFLA_STATS_LINK_64 - 1);
  std::string payload(reinterpret_cast<const char*>(&stats), sizeof(stats));
  rtattr attribute{};
  attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  attribute.rta_type = IFLA_STATS_LINK_64;
  payload.append(reinterpret_cast<const char*>(&attribute), sizeof(attribute));
  std::string counters(size, '\0');
  const auto put = [&](std::size_t offset, std::uint64_t value) {
    if (offset + sizeof(value) <= size)
      std::memcpy(counters.data() + offset, &value, sizeof(value));
  };
  put(offsetof(rtnl_link_stats64, rx_bytes), in);
  put(offsetof(rtnl_link_stats64, tx_bytes), out);
  return payload + counters;
}

std::string Done() { return std::string(sizeof(int), '\0'); }

// The kernel sends struct rtnl_link_stats64 as it knows it, and it has grown: a kernel older
// than the headers this program is built with sends fewer bytes, a newer one more. Every
// dump counted as failed on kernels before 5.19 while only the full struct was taken.
TEST(TStatsDump, TakesTheByteCountersFromTheStatsOfAnyKernel) {
  struct Case {
    const char* what;
    std::size_t size;
    TDumpStep step;
  };
  const Case cases[] = {
      {"up to tx_bytes", 32, TDumpStep::Done},
      {"kernels 4.6 to 5.18 (23 counters)", 184, TDumpStep::Done},
      {"this build's headers", sizeof(rtnl_link_stats64), TDumpStep::Done},
      {"a newer kernel", sizeof(rtnl_link_stats64) + 16, TDumpStep::Done},
      {"without tx_bytes", 24, TDumpStep::Failed},
  };
  TIfNames names;
  names.Assign({TIfNames::Make(2, "eth0")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string datagram;
    AddMessage(datagram, RTM_NEWSTATS, StatsPayload(2, c.size, 0x1'0000'0005, 7));
    AddMessage(datagram, NLMSG_DONE, Done());
    TMIBIfArray rows;
    TStatsDump dump(kSeq, names, rows);
    ASSERT_EQ(dump.Take(datagram), c.step);
    if (c.step != TDumpStep::Done) continue;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dwIndex, 2u);
    EXPECT_EQ(rows[0].dwInOctets, 0x1'0000'0005u) << "all 64 bits";
    EXPECT_EQ(rows[0].dwOutOctets, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[0].bDescr), rows[0].dwDescrLen - 1),
              "eth0");
    EXPECT_TRUE(dump.Unnamed().empty());
  }
}

}  // namespace
}  // namespace zelmora
