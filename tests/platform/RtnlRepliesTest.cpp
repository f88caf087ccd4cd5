// Zelmora - network traffic monitor. The rtnetlink replies parsed from bytes that the test
// lays out as the kernel does, without a socket.
#include <gtest/gtest.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/RtnlReplies.h"

namespace zelmora {
namespace {

constexpr std::uint32_t kSeq = 7;

// Appends one message of the given type and payload, aligned as the kernel aligns them.
void AddMessage(std::string& datagram, std::uint16_t type, const std::string& payload,
                std::uint16_t flags = NLM_F_MULTI, std::uint32_t seq = kSeq) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size());
  header.nlmsg_type = type;
  header.nlmsg_flags = flags;
  header.nlmsg_seq = seq;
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

// An RTM_NEWLINK or RTM_DELLINK payload: the link's index and its name.
std::string LinkPayload(std::int32_t index, const std::string& name) {
  ifinfomsg info{};
  info.ifi_index = index;
  std::string payload(reinterpret_cast<const char*>(&info), sizeof(info));
  rtattr attribute{};
  attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(name.size() + 1));
  attribute.rta_type = IFLA_IFNAME;
  payload.append(reinterpret_cast<const char*>(&attribute), sizeof(attribute));
  payload += name;
  payload.append(RTA_ALIGN(name.size() + 1) - name.size(), '\0');
  return payload;
}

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
    EXPECT_EQ(std::uint64_t{rows[0].dwInOctets}, 0x1'0000'0005u) << "all 64 bits";
    EXPECT_EQ(std::uint64_t{rows[0].dwOutOctets}, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[0].bDescr), rows[0].dwDescrLen - 1),
              "eth0");
    EXPECT_TRUE(dump.Unnamed().empty());
  }
}

// The kernel's error in answer to the request: a full queue (ENOBUFS) only delays the answer,
// which follows once the reader has emptied the queue; any other error ends the dump.
TEST(TStatsDump, AnErrorEndsTheDumpUnlessTheQueueWasOnlyFull) {
  struct TCase {
    const char* What;
    int Error;
    TDumpStep First;
  };
  const TCase cases[] = {
      {"queue full", -ENOBUFS, TDumpStep::More},
      {"no such dump on this kernel", -EOPNOTSUPP, TDumpStep::Refused},
      {"not allowed", -EPERM, TDumpStep::Failed},
  };
  for (const TCase& c : cases) {
    TIfNames names;
    names.Assign({TIfNames::Make(2, "eth0")});
    TMIBIfArray rows;
    TStatsDump dump(kSeq, names, rows);
    nlmsgerr error{};
    error.error = c.Error;
    std::string refusal;
    AddMessage(refusal, NLMSG_ERROR,
               std::string(reinterpret_cast<const char*>(&error), sizeof(error)), 0);
    EXPECT_EQ(dump.Take(refusal), c.First) << c.What;
    if (c.First != TDumpStep::More) continue;
    std::string answer;
    AddMessage(answer, RTM_NEWSTATS, StatsPayload(2, sizeof(rtnl_link_stats64), 10, 20));
    AddMessage(answer, NLMSG_DONE, Done());
    EXPECT_EQ(dump.Take(answer), TDumpStep::Done) << c.What;
    EXPECT_EQ(rows.size(), 1u) << c.What;
  }
}

// The reader names a stats dump's rows after the notes queued before its answer, and keeps
// those that come among the answer's datagrams for later: which datagram is which decides
// whether a renamed interface shows its new name this tick or the next, and a note taken
// for an answer would be lost to the names.
TEST(AnswersDump, TellsTheAnswersDatagramsFromNotes) {
  struct TCase {
    const char* What;
    std::uint16_t Type;
    std::uint16_t Flags;
    std::uint32_t Seq;
    bool Answers;
  };
  const TCase cases[] = {
      {"a row of the answer", RTM_NEWSTATS, NLM_F_MULTI, kSeq, true},
      {"the answer's end", NLMSG_DONE, NLM_F_MULTI, kSeq, true},
      {"the kernel refusing the request", NLMSG_ERROR, 0, kSeq, true},
      {"a note caused by nobody's request", RTM_NEWLINK, 0, 0, false},
      {"a note of someone's request with our number", RTM_NEWLINK, 0, kSeq, false},
      {"the answer to an earlier request", RTM_NEWSTATS, NLM_F_MULTI, kSeq - 1, false},
  };
  for (const TCase& c : cases) {
    std::string datagram;
    AddMessage(datagram, c.Type, c.Type == RTM_NEWLINK ? LinkPayload(2, "eth0") : Done(), c.Flags,
               c.Seq);
    EXPECT_EQ(AnswersDump(datagram, kSeq), c.Answers) << c.What;
  }
  EXPECT_FALSE(AnswersDump(std::string(sizeof(nlmsghdr) - 1, '\0'), kSeq)) << "too short";
}

// Links renamed while a dump is read: their notes come in among the dump's answers, in the
// order the kernel queued them. They are kept in that order, whatever request caused them
// (none: sequence number 0; someone's `ip link set`: that request's number); the link dump's
// own messages are no notes.
TEST(TLinkNotes, KeepsTheNotesAmongADumpsAnswersInTheirOrder) {
  TIfNames names;
  names.Assign({TIfNames::Make(2, "eth0"), TIfNames::Make(3, "eth1"), TIfNames::Make(5, "wg0")});
  std::vector<std::string> datagrams(4);
  AddMessage(datagrams[0], RTM_NEWLINK, LinkPayload(2, "tmp"), 0, 0);
  AddMessage(datagrams[1], RTM_NEWLINK, LinkPayload(3, "eth0"), 0, 4711);
  AddMessage(datagrams[2], RTM_NEWLINK, LinkPayload(2, "eth1"), 0, 0);
  AddMessage(datagrams[2], RTM_DELLINK, LinkPayload(5, "wg0"), 0, 0);
  // The answer to the dump being read (kSeq), listing an older state: passed over.
  AddMessage(datagrams[3], RTM_NEWLINK, LinkPayload(2, "eth0"));
  AddMessage(datagrams[3], RTM_NEWLINK, LinkPayload(3, "eth1"));
  AddMessage(datagrams[3], NLMSG_DONE, Done());
  TLinkNotes notes;
  for (const std::string& datagram : datagrams) notes.Take(datagram, kSeq);
  EXPECT_FALSE(notes.Empty());
  notes.ApplyTo(names);
  EXPECT_TRUE(notes.Empty());
  std::size_t cursor = 0;
  ASSERT_NE(names.Find(2, cursor), nullptr);
  EXPECT_EQ(names.Find(2, cursor = 0)->View(), "eth1");
  ASSERT_NE(names.Find(3, cursor = 0), nullptr);
  EXPECT_EQ(names.Find(3, cursor = 0)->View(), "eth0");
  EXPECT_EQ(names.Find(5, cursor = 0), nullptr);
  EXPECT_EQ(names.Size(), 2u);
}

}  // namespace
}  // namespace zelmora
