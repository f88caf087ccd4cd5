// Zelmora - network traffic monitor. The rtnetlink replies that the interface table reads.
#include "platform/linux/RtnlReplies.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zelmora {

namespace {

constexpr std::size_t Align4(std::size_t n) noexcept { return (n + 3) & ~std::size_t{3}; }

// The part of IFLA_STATS_LINK_64 (struct rtnl_link_stats64) that a row needs: up to the end
// of tx_bytes. The kernel sends the struct as it knows it, which has grown over the years
// (rx_nohandler in 4.6, rx_otherhost_dropped in 5.19), so a kernel older than the headers
// we build with sends fewer bytes than sizeof says.
constexpr std::size_t kCountersUsed = offsetof(rtnl_link_stats64, tx_bytes) + sizeof(std::uint64_t);
static_assert(offsetof(rtnl_link_stats64, rx_bytes) + sizeof(std::uint64_t) <= kCountersUsed);

// Calls onMessage(header, payload) for each whole message in the datagram, in order, until
// it returns a step other than More; that step is the result. A header whose length is too
// small or runs past the datagram fails it. Bytes too few for a header at the end of a
// datagram are padding.
template <class F>
[[nodiscard]] TDumpStep ForEachMessage(std::span<const char> datagram, F&& onMessage) {
  while (datagram.size() >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data(), sizeof(header));
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size()) {
      return TDumpStep::Failed;
    }
    const std::size_t payload = Align4(sizeof(nlmsghdr));
    const TDumpStep step = onMessage(header, datagram.subspan(payload, header.nlmsg_len - payload));
    if (step != TDumpStep::More) return step;
    datagram = datagram.subspan(std::min<std::size_t>(Align4(header.nlmsg_len), datagram.size()));
  }
  return TDumpStep::More;
}

// The first int of a payload (the error code of NLMSG_DONE and NLMSG_ERROR), 0 when it is
// too short to hold one.
[[nodiscard]] int ErrorCode(std::span<const char> payload) noexcept {
  int error = 0;
  if (payload.size() >= sizeof(error)) std::memcpy(&error, payload.data(), sizeof(error));
  return error;
}

// One message of the answer to request seq: the closing ones end it, the others go to
// onData(type, payload), which returns false for a message it cannot use. Messages that
// answer another request are passed over. A dump that the kernel flags as interrupted (the
// set of interfaces changed while it ran) fails at its end.
template <class F>
[[nodiscard]] TDumpStep TakeDumpMessage(const nlmsghdr& header, std::span<const char> payload,
                                        std::uint32_t seq, bool& interrupted, F&& onData) {
  if (header.nlmsg_seq != seq) return TDumpStep::More;
  if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
  if (header.nlmsg_type == NLMSG_DONE) {
    // The kernel reports an error that cut the dump short in the closing message.
    return interrupted || ErrorCode(payload) < 0 ? TDumpStep::Failed : TDumpStep::Done;
  }
  if (header.nlmsg_type == NLMSG_ERROR) {
    const int error = ErrorCode(payload);
    // The socket's queue was full when the request came (notes of many links changed since
    // the last read): the kernel could not start the answer then, and sends it as soon as
    // reading has emptied half the queue.
    if (error == -ENOBUFS) return TDumpStep::More;
    return error == -EOPNOTSUPP ? TDumpStep::Refused : TDumpStep::Failed;
  }
  return onData(header.nlmsg_type, payload) ? TDumpStep::More : TDumpStep::Failed;
}

// Calls f(type, payload) for each attribute in data; an attribute whose length is too small
// or runs past data ends the list.
template <class F>
void ForEachAttribute(std::span<const char> data, F&& f) {
  while (data.size() >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, data.data(), sizeof(attribute));
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > data.size()) return;
    const std::size_t header = Align4(sizeof(rtattr));
    f(attribute.rta_type, data.subspan(header, attribute.rta_len - header));
    data = data.subspan(std::min<std::size_t>(Align4(attribute.rta_len), data.size()));
  }
}

// The index and name of a link message's payload (RTM_NEWLINK, RTM_DELLINK). False for a
// payload too short to be one; a message without a name gives an empty one.
[[nodiscard]] bool ParseLink(std::span<const char> payload, std::int32_t& index,
                             std::string_view& name) {
  if (payload.size() < sizeof(ifinfomsg)) return false;
  ifinfomsg info;
  std::memcpy(&info, payload.data(), sizeof(info));
  index = info.ifi_index;
  name = {};
  ForEachAttribute(payload.subspan(Align4(sizeof(ifinfomsg))),
                   [&](unsigned short attribute, std::span<const char> value) {
                     if (attribute == IFLA_IFNAME) {
                       name = {value.data(), ::strnlen(value.data(), value.size())};
                     }
                   });
  return true;
}

// A message of the answer to dump request seq; the kernel's notes carry no NLM_F_MULTI, and
// the sequence number of whatever request caused them (0 for none).
[[nodiscard]] bool IsDumpAnswer(const nlmsghdr& header, std::uint32_t seq) noexcept {
  return header.nlmsg_seq == seq && (header.nlmsg_flags & NLM_F_MULTI) != 0;
}

[[nodiscard]] bool ByIndex(const TIfName& name, std::int32_t index) noexcept {
  return name.Index < index;
}

}  // namespace

TIfName TIfNames::Make(std::int32_t index, std::string_view text) noexcept {
  TIfName name{};
  name.Index = index;
  name.Length = static_cast<std::uint8_t>(std::min(text.size(), sizeof(name.Text)));
  std::memcpy(name.Text, text.data(), name.Length);
  return name;
}

void TIfNames::Assign(std::vector<TIfName> names) {
  const auto order = [](const TIfName& a, const TIfName& b) { return a.Index < b.Index; };
  std::stable_sort(names.begin(), names.end(), order);
  const auto same = [](const TIfName& a, const TIfName& b) { return a.Index == b.Index; };
  names.erase(std::unique(names.begin(), names.end(), same), names.end());
  FNames = std::move(names);
}

void TIfNames::Note(std::int32_t index, std::string_view text, bool deleted) {
  const auto at = std::lower_bound(FNames.begin(), FNames.end(), index, ByIndex);
  const bool known = at != FNames.end() && at->Index == index;
  if (deleted) {
    if (known) FNames.erase(at);
  } else if (text.empty()) {
    return;  // a note without the name tells nothing the map needs
  } else if (known) {
    *at = Make(index, text);  // renamed, or only changed: the name as it is now
  } else {
    FNames.insert(at, Make(index, text));
  }
}

const TIfName* TIfNames::Find(std::int32_t index, std::size_t& cursor) const noexcept {
  if (cursor < FNames.size() && FNames[cursor].Index == index) return &FNames[cursor++];
  const auto found = std::lower_bound(FNames.begin(), FNames.end(), index, ByIndex);
  if (found == FNames.end() || found->Index != index) return nullptr;
  cursor = static_cast<std::size_t>(found - FNames.begin()) + 1;
  return &*found;
}

TDumpStep TDumpAnswer::Take(std::span<const char> datagram) {
  return ForEachMessage(datagram, [this](const nlmsghdr& header, std::span<const char> payload) {
    return TakeDumpMessage(
        header, payload, FSeq, FInterrupted,
        [this](std::uint16_t type, std::span<const char> data) { return TakeData(type, data); });
  });
}

bool TLinkDump::TakeData(std::uint16_t type, std::span<const char> data) {
  if (type != RTM_NEWLINK) return true;
  std::int32_t index = 0;
  std::string_view text;
  if (!ParseLink(data, index, text)) return false;
  if (!text.empty()) FNames.push_back(TIfNames::Make(index, text));
  return true;
}

bool TStatsDump::TakeData(std::uint16_t type, std::span<const char> data) {
  if (type != RTM_NEWSTATS) return true;
  if (data.size() < sizeof(if_stats_msg)) return false;
  if_stats_msg stats;
  std::memcpy(&stats, data.data(), sizeof(stats));
  bool counted = false;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  ForEachAttribute(data.subspan(Align4(sizeof(if_stats_msg))), [&](unsigned short attribute,
                                                                   std::span<const char> value) {
    if (attribute != IFLA_STATS_LINK_64 || value.size() < kCountersUsed) return;
    std::memcpy(&received, value.data() + offsetof(rtnl_link_stats64, rx_bytes), 8);
    std::memcpy(&sent, value.data() + offsetof(rtnl_link_stats64, tx_bytes), 8);
    counted = true;
  });
  if (!counted) return false;
  const auto index = static_cast<std::int32_t>(stats.ifindex);
  const TIfName* name = FNames.Find(index, FCursor);
  MIB_IFROW& row = FRows.emplace_back();
  SetIfRow(row, name != nullptr ? name->View() : std::string_view{}, received, sent, stats.ifindex);
  if (name == nullptr) FUnnamed.emplace_back(FRows.size() - 1, index);
  return true;
}

bool AnswersDump(std::span<const char> datagram, std::uint32_t seq) noexcept {
  if (datagram.size() < sizeof(nlmsghdr)) return false;
  nlmsghdr header;
  std::memcpy(&header, datagram.data(), sizeof(header));
  return IsDumpAnswer(header, seq) || (header.nlmsg_seq == seq && header.nlmsg_type == NLMSG_ERROR);
}

void TLinkNotes::Take(std::span<const char> datagram, std::uint32_t dumpSeq) {
  (void)ForEachMessage(datagram, [&](const nlmsghdr& header, std::span<const char> payload) {
    std::int32_t index = 0;
    std::string_view text;
    if ((header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK) &&
        !IsDumpAnswer(header, dumpSeq) && ParseLink(payload, index, text)) {
      FNotes.push_back({TIfNames::Make(index, text), header.nlmsg_type == RTM_DELLINK});
    }
    return TDumpStep::More;
  });
}

void TLinkNotes::ApplyTo(TIfNames& names) {
  for (const TNote& note : FNotes) names.Note(note.Name.Index, note.Name.View(), note.Deleted);
  FNotes.clear();
}

void TakeLinkNotes(std::span<const char> datagram, TIfNames& names) {
  (void)ForEachMessage(datagram, [&](const nlmsghdr& header, std::span<const char> payload) {
    std::int32_t index = 0;
    std::string_view text;
    if ((header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK) &&
        ParseLink(payload, index, text)) {
      names.Note(index, text, header.nlmsg_type == RTM_DELLINK);
    }
    return TDumpStep::More;
  });
}

}  // namespace zelmora
