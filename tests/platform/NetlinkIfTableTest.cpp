// Zelmora - network traffic monitor. The rtnetlink table against a real kernel, in a
// network namespace that the test makes and that vanishes with it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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
  EXPECT_EQ(
      ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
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
    EXPECT_GE(std::uint64_t{counted[0].dwOutOctets}, 3345u);
    EXPECT_EQ(std::uint64_t{counted[0].dwInOctets}, std::uint64_t{counted[0].dwOutOctets});
  });
  if (!entered) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to make network namespaces (root)");
}

// Renames an interface of the calling thread's network namespace at once (SIOCSIFNAME: no
// program to start), through a socket of that namespace.
bool Rename(int socket, const char* from, const char* to) {
  ifreq request{};
  std::strncpy(request.ifr_name, from, IFNAMSIZ - 1);
  std::strncpy(request.ifr_newname, to, IFNAMSIZ - 1);
  return ::ioctl(socket, SIOCSIFNAME, &request) == 0;
}

// The names of two interfaces after each rename of a swap that runs through a third name, as
// renames go one at a time: zs0 and zs1 change places through zsa, and back through zsb. The
// six states differ, so a read tells which one it saw; after rename g the state is g % 6.
constexpr std::array<std::array<const char*, 2>, 6> kSwapStates{{{"zs0", "zs1"},
                                                                 {"zsa", "zs1"},
                                                                 {"zsa", "zs0"},
                                                                 {"zs1", "zs0"},
                                                                 {"zsb", "zs0"},
                                                                 {"zsb", "zs1"}}};

// The name of the row with this kernel index, or "(none)".
std::string NameOf(const TMIBIfArray& rows, std::uint32_t index) {
  for (const auto& row : rows) {
    if (row.dwIndex == index) {
      return std::string(reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen - 1);
    }
  }
  return "(none)";
}

// One thread swaps the names of two interfaces again and again, and between swaps makes and
// deletes a third, which now and then interrupts a dump that runs meanwhile (a failed read);
// another thread reads the table without pause, and each rename waits for a few of its reads
// before the next. The kernel's notes of the renames come in before, during and after the
// reads' dumps. A read may show the names one read late, never later: the names it gives must
// be a state that the interfaces had at some moment since the start of the read before it.
// Once the renames are over, the names are the kernel's.
// (Before, notes that came in during a dump were dropped, and so were those still queued on
// a socket that a failed read closed, while the names were kept: an interface renamed at such
// a moment kept its old name until it was renamed again, and for good after the last.)
TEST(TRtnlIfTable, NamesFollowRenamesWhileAnotherThreadReadsWithinOneRead) {
  const bool entered = test::RunInPrivateNetns([] {
    ASSERT_TRUE(Shell("ip link add zs0 type ifb && ip link add zs1 type ifb"));
    const std::array<std::uint32_t, 2> indexes{::if_nametoindex("zs0"), ::if_nametoindex("zs1")};
    ASSERT_NE(indexes[0], 0u);
    ASSERT_NE(indexes[1], 0u);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // this namespace's
    ASSERT_GE(control, 0);

    constexpr int kRenames = 300;  // 50 swaps
    std::atomic<int> renamed{0};   // renames done so far
    std::atomic<bool> failed{false};
    std::atomic<int> renameError{0};
    // The reads done so far, which the renames wait for, and whether the reads are over.
    std::mutex pace;
    std::condition_variable paced;
    int readsDone = 0;
    bool readsOver = false;
    const auto tellRenamer = [&](bool over) {
      {
        const std::lock_guard lock(pace);
        ++readsDone;
        readsOver = over;
      }
      paced.notify_one();
    };
    // A thread started here runs in this namespace too.
    std::thread renamer([&] {
      for (int g = 0; g < kRenames && !failed; ++g) {
        if (g % 6 == 0) (void)Shell(g % 12 == 0 ? "ip link add zc0 type ifb" : "ip link del zc0");
        const auto& now = kSwapStates[static_cast<std::size_t>(g % 6)];
        const auto& next = kSwapStates[static_cast<std::size_t>((g + 1) % 6)];
        const std::size_t which = std::strcmp(now[0], next[0]) != 0 ? 0 : 1;
        if (!Rename(control, now[which], next[which])) {
          renameError = errno;
          failed = true;
          break;
        }
        renamed = g + 1;
        // Several reads between two renames, so that a note taken one read late shows as
        // such: the one under way at the rename, and two that began after it.
        std::unique_lock lock(pace);
        const int readsBefore = readsDone;
        paced.wait(lock, [&] { return readsDone >= readsBefore + 3 || readsOver; });
      }
    });

    TRtnlIfTable table;
    int reads = 0, readsFailed = 0;
    int previousStart = 0;  // renames done when the read before this one began
    std::string fault;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool last = false; !last && fault.empty();) {
      last = renamed == kRenames || failed || std::chrono::steady_clock::now() > until;
      const int start = renamed;
      TMIBIfArray rows;
      const TIfReadResult result = table.Read(rows);
      const int end = renamed;
      ++reads;
      tellRenamer(false);
      if (result != TIfReadResult::Ok) {
        ++readsFailed;
        continue;
      }
      for (std::size_t i = 0; i < indexes.size() && fault.empty(); ++i) {
        // Each interface on its own: a read is no snapshot of all names at one moment.
        const std::string seen = NameOf(rows, indexes[i]);
        bool possible = false;
        // Up to the rename under way when the read ended: the kernel queues its note before
        // the rename returns and is counted.
        for (int g = previousStart; g <= end + 1 && !possible; ++g) {
          possible = seen == kSwapStates[static_cast<std::size_t>(g % 6)][i];
        }
        if (!possible) {
          fault = "read " + std::to_string(reads) + " named interface " + std::to_string(i) + " " +
                  seen + " after renames " + std::to_string(previousStart) + " to " +
                  std::to_string(end);
        }
      }
      previousStart = start;
    }
    failed = failed || !fault.empty();
    tellRenamer(true);
    renamer.join();
    ::close(control);
    ASSERT_EQ(fault, "") << readsFailed << " of " << reads << " reads failed";
    ASSERT_EQ(renamed, kRenames) << "a rename failed: " << std::strerror(renameError);
    EXPECT_GT(reads - readsFailed, kRenames / 10) << "too few reads to tell";

    TMIBIfArray rows;
    ASSERT_EQ(table.Read(rows), TIfReadResult::Ok);
    const auto& final = kSwapStates[kRenames % 6];
    EXPECT_EQ(NameOf(rows, indexes[0]), final[0]);
    EXPECT_EQ(NameOf(rows, indexes[1]), final[1]);
  });
  if (!entered) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to make network namespaces (root)");
}

// A read that fails closes its socket, and with it the notes queued there: the names are
// taken afresh at the next read. Kept, the map would show a renamed interface under its old
// name for good (its index does not change): here zs0 and zs1 swap names.
TEST(TRtnlIfTable, AfterAFailedReadTheNamesAreTakenAfresh) {
  const bool entered = test::RunInPrivateNetns([] {
    ASSERT_TRUE(Shell("ip link add zs0 type ifb && ip link add zs1 type ifb"));
    const std::uint32_t zs0 = ::if_nametoindex("zs0");
    const std::uint32_t zs1 = ::if_nametoindex("zs1");
    TRtnlIfTable table;
    TMIBIfArray before;
    ASSERT_EQ(table.Read(before), TIfReadResult::Ok);
    EXPECT_EQ(NameOf(before, zs0), "zs0");
    ASSERT_TRUE(
        Shell("ip link set zs0 name zst && ip link set zs1 name zs0 && "
              "ip link set zst name zs1"));
    table.FailNextReadForTesting();
    TMIBIfArray failed;
    ASSERT_EQ(table.Read(failed), TIfReadResult::Failed);
    TMIBIfArray after;
    ASSERT_EQ(table.Read(after), TIfReadResult::Ok);
    EXPECT_EQ(NameOf(after, zs0), "zs1");
    EXPECT_EQ(NameOf(after, zs1), "zs0");
    EXPECT_EQ(table.NameLoads(), 2);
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

// Makes an ifb link of that name through an rtnetlink socket of the calling thread's
// namespace and waits for the kernel's answer; false when it refused.
bool AddIfb(int socket, const std::string& name) {
  alignas(nlmsghdr) char message[128]{};
  auto* header = reinterpret_cast<nlmsghdr*>(message);
  header->nlmsg_type = RTM_NEWLINK;
  header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  header->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  const auto add = [&](unsigned short type, const void* data, std::size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(message + NLMSG_ALIGN(header->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    if (size > 0) std::memcpy(RTA_DATA(attribute), data, size);
    header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    return attribute;
  };
  add(IFLA_IFNAME, name.c_str(), name.size() + 1);
  rtattr* info = add(IFLA_LINKINFO, nullptr, 0);
  add(IFLA_INFO_KIND, "ifb", 4);
  info->rta_len =
      static_cast<unsigned short>(message + header->nlmsg_len - reinterpret_cast<char*>(info));
  if (::send(socket, message, header->nlmsg_len, 0) < 0) return false;
  char answer[512];
  if (::recv(socket, answer, sizeof(answer), 0) <
      static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
    return false;
  }
  nlmsgerr error{};
  std::memcpy(&error, answer + NLMSG_HDRLEN, sizeof(error));
  return error.error == 0;
}

// Bytes queued on, and messages dropped at, the rtnetlink socket of this namespace that
// listens to link notes (/proc/net/netlink: protocol 0, group mask 1); -1 when there is none.
struct TQueue {
  long Bytes = -1;
  long Drops = -1;
};
TQueue LinkNoteQueue() {
  std::ifstream table("/proc/thread-self/net/netlink");
  std::string line;
  std::getline(table, line);  // headings
  TQueue queue;
  for (std::string sk, pid, groups, wmem, dump, locks, inode; std::getline(table, line);) {
    std::istringstream fields(line);
    int protocol = -1;
    long rmem = 0, drops = 0;
    fields >> sk >> protocol >> pid >> groups >> rmem >> wmem >> dump >> locks >> drops;
    if (protocol == NETLINK_ROUTE && groups == "00000001") queue = {rmem, drops};
  }
  return queue;
}

// Links made between two reads until their notes nearly fill the socket's queue, without one
// lost: the kernel then has no room for the first part of the stats dump's answer (up to
// 32 KiB) and answers the request with ENOBUFS; the answer follows once the reader has taken
// the notes. The read names the new links from them. (Before, the read failed at the
// ENOBUFS, and the next one took every name afresh from a dump of all links.)
TEST(TRtnlIfTable, AQueueFilledWithNotesDelaysTheReadButDoesNotFailIt) {
  const bool entered = test::RunInPrivateNetns([] {
    TRtnlIfTable table;
    TMIBIfArray first;
    ASSERT_EQ(table.Read(first), TIfReadResult::Ok);
    long limit = 0;
    std::ifstream("/proc/sys/net/core/rmem_default") >> limit;
    ASSERT_GT(limit, 0);
    const int control = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    ASSERT_GE(control, 0);
    std::vector<std::string> made;
    TQueue queue = LinkNoteQueue();
    ASSERT_GE(queue.Bytes, 0) << "the table's socket listens to link notes";
    // A note takes a few KiB of the queue: the last one leaves less than 8 KiB.
    constexpr long kRoomLeft = 8192;
    while (queue.Bytes < limit - kRoomLeft && made.size() < 2000) {
      made.push_back("zo" + std::to_string(made.size()));
      ASSERT_TRUE(AddIfb(control, made.back()));
      queue = LinkNoteQueue();
    }
    ::close(control);
    ASSERT_GE(queue.Bytes, limit - kRoomLeft) << "the queue filled";
    ASSERT_EQ(queue.Drops, 0) << "no note was lost: the kernel drops none below the limit";

    TMIBIfArray rows;
    ASSERT_EQ(table.Read(rows), TIfReadResult::Ok);
    EXPECT_EQ(rows.size(), made.size() + 1);
    EXPECT_EQ(RowsOf(rows, made).size(), made.size()) << "every new link under its name";
    EXPECT_EQ(table.NameLoads(), 1) << "named from the notes, without a dump of every link";
  });
  if (!entered) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to make network namespaces (root)");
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
