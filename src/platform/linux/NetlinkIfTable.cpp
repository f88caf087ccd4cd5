// Zelmora - network traffic monitor. The interface table read over rtnetlink.
#include "platform/linux/NetlinkIfTable.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

// A dump of up to 32 KiB arrives in one datagram (the kernel caps its dump buffers there).
constexpr std::size_t kReceiveBuffer = 32768;

// A kernel that never answers must not freeze the window: give up on a read after 1 s.
constexpr long kReceiveTimeoutUs = 1'000'000;

template <class TBody>
[[nodiscard]] bool SendDumpRequest(int socket, std::uint16_t type, const TBody& body,
                                   std::uint32_t seq) {
  struct {
    nlmsghdr Header;
    TBody Body;
  } request{};
  request.Header.nlmsg_len = static_cast<std::uint32_t>(sizeof(request));
  request.Header.nlmsg_type = type;
  request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.Header.nlmsg_seq = seq;
  request.Body = body;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const ssize_t sent = ::sendto(socket, &request, sizeof(request), 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
  return sent == static_cast<ssize_t>(sizeof(request));
}

// Receives the answer to dump request seq and hands each of its datagrams to dump (a
// TLinkDump or a TStatsDump) until it is complete. Link notes that the kernel queued before
// the answer began go straight into before, when one is given: the answer shows the links as
// they were after those notes, and its rows are named from them. (Read on their own, they
// cost one more system call at every tick, most often to find nothing.) Notes that come in
// among the answer's datagrams, or before it when before is null, are kept in notes.
// Datagrams from anyone but the kernel are dropped unread.
[[nodiscard]] TDumpStep ReadDump(int socket, std::uint32_t seq, TDumpAnswer& dump,
                                 TLinkNotes& notes, TIfNames* before) {
  alignas(nlmsghdr) std::array<char, kReceiveBuffer> buffer;
  bool answering = false;
  for (;;) {
    sockaddr_nl from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(socket, &message, 0);
    if (received < 0 && errno == EINTR) continue;
    // ENOBUFS among them: notes were lost while the queue was full, and the names may be
    // stale. The read fails, and the next one takes the names afresh on a new socket.
    if (received <= 0 || (message.msg_flags & MSG_TRUNC) != 0) return TDumpStep::Failed;
    if (from.nl_pid != 0) continue;
    const std::span<const char> datagram(buffer.data(), static_cast<std::size_t>(received));
    if (!AnswersDump(datagram, seq)) {
      if (!answering && before != nullptr) {
        TakeLinkNotes(datagram, *before);
      } else {
        notes.Take(datagram, seq);
      }
      continue;
    }
    answering = true;
    const TDumpStep step = dump.Take(datagram);
    if (step != TDumpStep::More) return step;
  }
}

[[nodiscard]] int OpenRouteSocket(int& error) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  timeval timeout{0, kReceiveTimeoutUs};
  timeout.tv_sec = kReceiveTimeoutUs / 1'000'000;
  timeout.tv_usec = kReceiveTimeoutUs % 1'000'000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // The kernel's notes of links made, changed and deleted queue up on this socket between
  // reads, so a new interface's name costs one note instead of a dump of every link. A
  // socket that cannot join the group still reads; names then come from dumps alone.
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK;
  (void)::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
  return fd;
}

}  // namespace

bool TRtnlIfTable::LoadNames(int socket, TLinkNotes& notes) {
  ++FNameLoads;
  struct {
    ifinfomsg Info;
    rtattr MaskHeader;
    std::uint32_t Mask;
  } body{};
  body.Info.ifi_family = AF_UNSPEC;
  // Leave the statistics out of the link messages: we only want the names.
  body.MaskHeader.rta_len = static_cast<unsigned short>(sizeof(rtattr) + sizeof(std::uint32_t));
  body.MaskHeader.rta_type = IFLA_EXT_MASK;
  body.Mask = RTEXT_FILTER_SKIP_STATS;
  const std::uint32_t seq = ++FSeq;
  if (!SendDumpRequest(socket, RTM_GETLINK, body, seq)) return false;

  TLinkDump dump(seq);
  if (ReadDump(socket, seq, dump, notes, nullptr) != TDumpStep::Done) return false;
  FNames.Assign(dump.TakeNames());
  // Notes queued before the dump's end are no older than what it listed, or newer.
  notes.ApplyTo(FNames);
  FNamesLoaded = true;
  return true;
}

TIfReadResult TRtnlIfTable::Read(TMIBIfArray& rows) {
  if (!FSocket.Valid()) {
    int error = 0;
    FSocket = TFd(OpenRouteSocket(error));
    if (!FSocket.Valid()) {
      // No rtnetlink at all (a kernel without it, or a sandbox that forbids it): as good as
      // refused, and /proc/net/dev may still serve.
      const bool never =
          error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EACCES || error == EPERM;
      return never ? TIfReadResult::Refused : TIfReadResult::Failed;
    }
  }
  const TIfReadResult result =
      std::exchange(FFailNextRead, false) ? TIfReadResult::Failed : ReadWith(FSocket.Get(), rows);
  if (result != TIfReadResult::Ok) {
    // A read that failed half-way may leave answers in the socket; the next read starts on a
    // new one rather than wading through them. The notes queued on this one go with it, and
    // the read may have failed for notes lost to a full queue (ENOBUFS): the names are taken
    // afresh, else an interface renamed meanwhile would keep its old name for good.
    FSocket.Reset();
    FNamesLoaded = false;
  }
  return result;
}

TIfReadResult TRtnlIfTable::ReadWith(int socket, TMIBIfArray& rows) {
  TLinkNotes notes;  // those that come in among the dumps' answers
  if (!FNamesLoaded && !LoadNames(socket, notes)) return TIfReadResult::Failed;

  if_stats_msg request{};
  request.family = AF_UNSPEC;
  request.filter_mask = 1u << (IFLA_STATS_LINK_64 - 1);
  const std::uint32_t seq = ++FSeq;
  if (!SendDumpRequest(socket, RTM_GETSTATS, request, seq)) return TIfReadResult::Failed;

  rows.reserve(FNames.Size());
  TStatsDump dump(seq, FNames, rows);
  const TDumpStep status = ReadDump(socket, seq, dump, notes, &FNames);
  if (status == TDumpStep::Refused) return TIfReadResult::Refused;
  if (status != TDumpStep::Done) return TIfReadResult::Failed;
  // Renames that came in during the dump show from the next read on: these rows are named.
  notes.ApplyTo(FNames);

  if (!dump.Unnamed().empty()) {
    // A new interface: take the names again. One that is gone by then was deleted while we
    // read, so the table changed under us.
    if (!LoadNames(socket, notes)) return TIfReadResult::Failed;
    for (const auto& [position, index] : dump.Unnamed()) {
      std::size_t anywhere = FNames.Size();
      const TIfName* name = FNames.Find(index, anywhere);
      if (name == nullptr) return TIfReadResult::Failed;
      MIB_IFROW& row = rows[position];
      SetIfRow(row, name->View(), row.dwInOctets, row.dwOutOctets, row.dwIndex);
    }
  }
  return TIfReadResult::Ok;
}

}  // namespace zelmora
