// Zelmora - network traffic monitor. rtnl_capture: writes what this machine's kernel answers
// to the interface table's requests, in the input format of fuzz_rtnl_replies, as a seed.
//
//   rtnl_capture OUT [COMMAND]
//
// Takes the RTM_GETLINK dump (names only, as the reader asks), then runs COMMAND with the
// shell (say, one that adds and deletes interfaces) while the socket listens for link notes,
// takes the notes that came, and then the RTM_GETSTATS dump. Each datagram is written as its
// kind (0 link dump, 1 note, 2 stats dump), its length (16 bits, little-endian) and its
// bytes. Run it in a network namespace of a few interfaces (tests/fuzz/README.md).
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The sequence numbers that fuzz_rtnl_replies expects.
constexpr std::uint32_t kLinkSeq = 1;
constexpr std::uint32_t kStatsSeq = 2;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void Record(std::ofstream& out, int kind, const char* bytes, std::size_t length) {
  if (length > 0xFFFF) {
    std::fprintf(stderr, "a datagram of %zu bytes does not fit the format\n", length);
    std::exit(1);
  }
  const char head[3] = {static_cast<char>(kind), static_cast<char>(length & 0xFF),
                        static_cast<char>(length >> 8)};
  out.write(head, 3);
  out.write(bytes, static_cast<std::streamsize>(length));
}

template <class TBody>
void Request(int fd, std::uint16_t type, const TBody& body, std::uint32_t seq) {
  struct {
    nlmsghdr Header;
    TBody Body;
  } request{};
  request.Header.nlmsg_len = sizeof(request);
  request.Header.nlmsg_type = type;
  request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.Header.nlmsg_seq = seq;
  request.Body = body;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) != static_cast<ssize_t>(sizeof(request))) {
    Die("sendto");
  }
}

// Records datagrams of one kind until one holds the closing message of request seq.
void RecordDump(int fd, std::ofstream& out, int kind, std::uint32_t seq) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Die("recv");
    Record(out, kind, buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<std::size_t>(got);) {
      nlmsghdr header;
      std::memcpy(&header, buffer.data() + at, sizeof(header));
      if (header.nlmsg_len < sizeof(header)) break;
      if (header.nlmsg_seq == seq &&
          (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)) {
        return;
      }
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: rtnl_capture OUT [COMMAND]\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  if (!out) Die(argv[1]);
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) Die("socket");
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) Die("bind");

  struct {
    ifinfomsg Info;
    rtattr MaskHeader;
    std::uint32_t Mask;
  } link{};
  link.Info.ifi_family = AF_UNSPEC;
  link.MaskHeader.rta_len = sizeof(rtattr) + sizeof(std::uint32_t);
  link.MaskHeader.rta_type = IFLA_EXT_MASK;
  link.Mask = RTEXT_FILTER_SKIP_STATS;
  Request(fd, RTM_GETLINK, link, kLinkSeq);
  RecordDump(fd, out, 0, kLinkSeq);

  if (argc == 3 && std::system(argv[2]) != 0) {
    std::fprintf(stderr, "the command failed: %s\n", argv[2]);
    return 1;
  }
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    Record(out, 1, buffer.data(), static_cast<std::size_t>(got));
  }

  if_stats_msg stats{};
  stats.family = AF_UNSPEC;
  stats.filter_mask = 1u << (IFLA_STATS_LINK_64 - 1);
  Request(fd, RTM_GETSTATS, stats, kStatsSeq);
  RecordDump(fd, out, 2, kStatsSeq);
  ::close(fd);
  return out.good() ? 0 : 1;
}
