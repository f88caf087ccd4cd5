// Zelmora - network traffic monitor. The interface table read over rtnetlink.
#include "platform/linux/NetlinkIfTable.h"
#include "platform/linux/Fd.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zelmora {

namespace {

constexpr std::size_t Align4(std::size_t n) noexcept { return (n + 3) & ~std::size_t{3}; }

// A dump of up to 32 KiB arrives in one datagram (the kernel caps its dump buffers there).
constexpr std::size_t kReceiveBuffer = 32768;

// A kernel that never answers must not freeze the window: give up on a read after 1 s.
constexpr long kReceiveTimeoutUs = 1'000'000;

enum class TDumpStatus { Done, Failed, Refused };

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

// Reads the answer to one dump request and hands each data message to onMessage(type,
// payload, length). onMessage returns false for a message it cannot use, which fails the
// dump. A dump that the kernel flags as interrupted (the set of interfaces changed while
// it ran) fails too. Datagrams from anyone but the kernel are dropped unread.
template <class F>
[[nodiscard]] TDumpStatus ReadDump(int socket, std::uint32_t seq, F&& onMessage) {
  alignas(nlmsghdr) std::array<char, kReceiveBuffer> buffer;
  bool interrupted = false;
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
    if (received <= 0 || (message.msg_flags & MSG_TRUNC) != 0) return TDumpStatus::Failed;
    if (from.nl_pid != 0) continue;

    const char* cursor = buffer.data();
    auto left = static_cast<std::size_t>(received);
    while (left >= sizeof(nlmsghdr)) {
      nlmsghdr header;
      std::memcpy(&header, cursor, sizeof(header));
      if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left) {
        return TDumpStatus::Failed;
      }
      if (header.nlmsg_seq == seq) {
        if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
        if (header.nlmsg_type == NLMSG_DONE) {
          // The kernel reports an error that cut the dump short in the closing message.
          int error = 0;
          if (header.nlmsg_len >= sizeof(nlmsghdr) + sizeof(error)) {
            std::memcpy(&error, cursor + sizeof(nlmsghdr), sizeof(error));
          }
          return interrupted || error < 0 ? TDumpStatus::Failed : TDumpStatus::Done;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
          int error = 0;
          if (header.nlmsg_len >= sizeof(nlmsghdr) + sizeof(error)) {
            std::memcpy(&error, cursor + sizeof(nlmsghdr), sizeof(error));
          }
          return error == -EOPNOTSUPP ? TDumpStatus::Refused : TDumpStatus::Failed;
        }
        const std::size_t payload = Align4(sizeof(nlmsghdr));
        if (!onMessage(header.nlmsg_type, cursor + payload, header.nlmsg_len - payload)) {
          return TDumpStatus::Failed;
        }
      }
      const std::size_t step = std::min(Align4(header.nlmsg_len), left);
      cursor += step;
      left -= step;
    }
  }
}

// Calls f(type, payload, length) for each attribute in data[0 .. length).
template <class F>
void ForEachAttribute(const char* data, std::size_t length, F&& f) {
  while (length >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, data, sizeof(attribute));
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length) return;
    const std::size_t header = Align4(sizeof(rtattr));
    f(attribute.rta_type, data + header, attribute.rta_len - header);
    const std::size_t step = std::min<std::size_t>(Align4(attribute.rta_len), length);
    data += step;
    length -= step;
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

// The index and name of a link message's payload (RTM_NEWLINK, RTM_DELLINK). False for a
// payload too short to be one; a message without a name gives an empty one.
[[nodiscard]] bool ParseLink(const char* data, std::size_t length, std::int32_t& index,
                             std::string_view& name) {
  if (length < sizeof(ifinfomsg)) return false;
  ifinfomsg info;
  std::memcpy(&info, data, sizeof(info));
  index = info.ifi_index;
  name = {};
  const std::size_t header = Align4(sizeof(ifinfomsg));
  ForEachAttribute(data + header, length - header,
                   [&](unsigned short attribute, const char* value, std::size_t size) {
                     if (attribute == IFLA_IFNAME) name = {value, ::strnlen(value, size)};
                   });
  return true;
}

}  // namespace

bool TRtnlIfTable::LoadNames(int socket) {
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

  std::vector<TName> names;
  names.reserve(FNames.size());
  const auto status = ReadDump(socket, seq, [&](std::uint16_t type, const char* data,
                                                std::size_t length) {
    if (type != RTM_NEWLINK) return true;
    std::int32_t index = 0;
    std::string_view text;
    if (!ParseLink(data, length, index, text)) return false;
    if (!text.empty()) names.push_back(MakeName(index, text));
    return true;
  });
  if (status != TDumpStatus::Done) return false;
  std::sort(names.begin(), names.end(),
            [](const TName& a, const TName& b) { return a.Index < b.Index; });
  FNames = std::move(names);
  FNamesLoaded = true;
  return true;
}

TRtnlIfTable::TName TRtnlIfTable::MakeName(std::int32_t index, std::string_view text) noexcept {
  TName name{};
  name.Index = index;
  name.Length = static_cast<std::uint8_t>(std::min(text.size(), sizeof(name.Text)));
  std::memcpy(name.Text, text.data(), name.Length);
  return name;
}

void TRtnlIfTable::ReadLinkNotes(int socket) {
  alignas(nlmsghdr) std::array<char, kReceiveBuffer> buffer;
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t received = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) {
      // ENOBUFS: notes were lost while the socket's queue was full; the map may be stale.
      if (errno != EAGAIN && errno != EWOULDBLOCK) FNamesLoaded = false;
      return;
    }
    if (from.nl_pid != 0) continue;  // only the kernel's notes count
    const char* cursor = buffer.data();
    auto left = static_cast<std::size_t>(received);
    while (left >= sizeof(nlmsghdr)) {
      nlmsghdr header;
      std::memcpy(&header, cursor, sizeof(header));
      if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left) break;
      const std::size_t payload = Align4(sizeof(nlmsghdr));
      std::int32_t index = 0;
      std::string_view text;
      if ((header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK) &&
          ParseLink(cursor + payload, header.nlmsg_len - payload, index, text)) {
        NoteLink(index, text, header.nlmsg_type == RTM_DELLINK);
      }
      const std::size_t step = std::min(Align4(header.nlmsg_len), left);
      cursor += step;
      left -= step;
    }
  }
}

void TRtnlIfTable::NoteLink(std::int32_t index, std::string_view text, bool deleted) {
  const auto at = std::lower_bound(FNames.begin(), FNames.end(), index,
                                   [](const TName& name, std::int32_t i) { return name.Index < i; });
  const bool known = at != FNames.end() && at->Index == index;
  if (deleted) {
    if (known) FNames.erase(at);
  } else if (text.empty()) {
    return;  // a note without the name tells nothing the map needs
  } else if (known) {
    *at = MakeName(index, text);  // renamed, or only changed: the name as it is now
  } else {
    FNames.insert(at, MakeName(index, text));
  }
}

const TRtnlIfTable::TName* TRtnlIfTable::FindName(std::int32_t index,
                                                   std::size_t& cursor) const noexcept {
  // The stats dump runs in the same ascending order as the map, so the next entry is
  // nearly always the one; fall back to a binary search where it is not.
  if (cursor < FNames.size() && FNames[cursor].Index == index) return &FNames[cursor++];
  const auto found = std::lower_bound(FNames.begin(), FNames.end(), index,
                                      [](const TName& name, std::int32_t i) { return name.Index < i; });
  if (found == FNames.end() || found->Index != index) return nullptr;
  cursor = static_cast<std::size_t>(found - FNames.begin()) + 1;
  return &*found;
}

TIfReadResult TRtnlIfTable::Read(TMIBIfArray& rows) {
  if (!FSocket.Valid()) {
    int error = 0;
    FSocket = TFd(OpenRouteSocket(error));
    if (!FSocket.Valid()) {
      // No rtnetlink at all (a kernel without it, or a sandbox that forbids it): as good as
      // refused, and /proc/net/dev may still serve.
      const bool never = error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EACCES ||
                         error == EPERM;
      return never ? TIfReadResult::Refused : TIfReadResult::Failed;
    }
  }
  const TIfReadResult result = ReadWith(FSocket.Get(), rows);
  // A read that failed half-way may leave answers in the socket; the next read starts on a
  // new one rather than wading through them.
  if (result != TIfReadResult::Ok) FSocket.Reset();
  return result;
}

TIfReadResult TRtnlIfTable::ReadWith(int socket, TMIBIfArray& rows) {
  if (FNamesLoaded) ReadLinkNotes(socket);
  if (!FNamesLoaded && !LoadNames(socket)) return TIfReadResult::Failed;

  if_stats_msg request{};
  request.family = AF_UNSPEC;
  request.filter_mask = 1u << (IFLA_STATS_LINK_64 - 1);
  const std::uint32_t seq = ++FSeq;
  if (!SendDumpRequest(socket, RTM_GETSTATS, request, seq)) return TIfReadResult::Failed;

  rows.reserve(FNames.size());
  std::vector<std::pair<std::size_t, std::int32_t>> unnamed;  // row, interface index
  std::size_t cursor = 0;
  const auto status = ReadDump(socket, seq, [&](std::uint16_t type, const char* data,
                                                std::size_t length) {
    if (type != RTM_NEWSTATS) return true;
    if (length < sizeof(if_stats_msg)) return false;
    if_stats_msg stats;
    std::memcpy(&stats, data, sizeof(stats));
    bool counted = false;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    const std::size_t header = Align4(sizeof(if_stats_msg));
    ForEachAttribute(data + header, length - header,
                     [&](unsigned short attribute, const char* value, std::size_t size) {
                       if (attribute != IFLA_STATS_LINK_64 || size < sizeof(rtnl_link_stats64)) return;
                       std::memcpy(&received, value + offsetof(rtnl_link_stats64, rx_bytes), 8);
                       std::memcpy(&sent, value + offsetof(rtnl_link_stats64, tx_bytes), 8);
                       counted = true;
                     });
    if (!counted) return false;
    const auto index = static_cast<std::int32_t>(stats.ifindex);
    const TName* name = FindName(index, cursor);
    MIB_IFROW& row = rows.emplace_back();
    SetIfRow(row, name != nullptr ? name->View() : std::string_view{}, received, sent,
             stats.ifindex);
    if (name == nullptr) unnamed.emplace_back(rows.size() - 1, index);
    return true;
  });
  if (status == TDumpStatus::Refused) return TIfReadResult::Refused;
  if (status != TDumpStatus::Done) return TIfReadResult::Failed;

  if (!unnamed.empty()) {
    // A new interface: take the names again. One that is gone by then was deleted while we
    // read, so the table changed under us.
    if (!LoadNames(socket)) return TIfReadResult::Failed;
    for (const auto& [position, index] : unnamed) {
      std::size_t anywhere = FNames.size();
      const TName* name = FindName(index, anywhere);
      if (name == nullptr) return TIfReadResult::Failed;
      MIB_IFROW& row = rows[position];
      SetIfRow(row, name->View(), row.dwInOctets, row.dwOutOctets, row.dwIndex);
    }
  }
  return TIfReadResult::Ok;
}

}  // namespace zelmora
