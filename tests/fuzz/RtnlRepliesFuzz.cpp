// Zelmora - network traffic monitor. Fuzz target: any bytes as the rtnetlink replies that
// the interface table reads, fed to its parsers without a socket.
//
// The input is a list of datagrams, each a kind byte (modulo 3: 0 a datagram of the
// RTM_GETLINK dump's answer, 1 one of the kernel's link notes, 2 one of the RTM_GETSTATS
// dump's answer), a 16-bit little-endian length and that many bytes (fewer at the end of the
// input). The names of the link dump (once complete) and the notes name the rows of the
// stats dump, as a read of the table does.
//
// Each datagram lies in a heap block of its own size, so a read past it is caught; then the
// same replies go in again with every message in a datagram of its own, which catches a read
// past a message. Both runs must agree with a reference reading of the replies written here
// from the kernel's message layout (linux/netlink.h, linux/rtnetlink.h, linux/if_link.h):
// the same outcome of each dump, one row for every well-formed stats message before the
// dump's end, with its index, counters and name, and the same names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/RtnlReplies.h"

namespace {

using zelmora::TDumpStep;

// The sequence numbers of the two requests; the captured seeds use them too.
constexpr std::uint32_t kLinkSeq = 1;
constexpr std::uint32_t kStatsSeq = 2;

// One datagram in a heap block of exactly its size.
class TDatagram {
 public:
  explicit TDatagram(std::string_view bytes) : FSize(bytes.size()), FBytes(new char[bytes.size()]) {
    if (FSize > 0) std::memcpy(FBytes.get(), bytes.data(), FSize);
  }
  [[nodiscard]] std::span<const char> Bytes() const { return {FBytes.get(), FSize}; }

 private:
  std::size_t FSize;
  std::unique_ptr<char[]> FBytes;
};

using TDatagrams = std::vector<TDatagram>;

struct TInput {
  TDatagrams Link, Notes, Stats;
};

TInput Split(const std::uint8_t* data, std::size_t size) {
  TInput input;
  TDatagrams* lists[] = {&input.Link, &input.Notes, &input.Stats};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at + 3 <= bytes.size();) {
    const unsigned kind = static_cast<unsigned char>(bytes[at]) % 3;
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2]))
                                   << 8;
    const std::string_view datagram = bytes.substr(at + 3, length);
    lists[kind]->emplace_back(datagram);
    at += 3 + datagram.size();
  }
  return input;
}

// ---- The reference reading -------------------------------------------------------------

std::uint32_t U32(std::span<const char> bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
std::uint16_t U16(std::span<const char> bytes, std::size_t at) {
  std::uint16_t value;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}
std::uint64_t U64(std::span<const char> bytes, std::size_t at) {
  std::uint64_t value;
  std::memcpy(&value, bytes.data() + at, 8);
  return value;
}

// Message header (struct nlmsghdr): length u32, type u16, flags u16, seq u32, pid u32.
constexpr std::size_t kMessageHeader = 16;
constexpr std::uint16_t kError = 2, kDone = 3;    // NLMSG_ERROR, NLMSG_DONE
constexpr std::uint16_t kDumpInterrupted = 0x10;  // NLM_F_DUMP_INTR
constexpr std::uint16_t kNewLink = 16, kDelLink = 17, kNewStats = 92;
constexpr int kNotSupported = -95;  // -EOPNOTSUPP
constexpr int kNoBuffers = -105;    // -ENOBUFS
// Link payload (struct ifinfomsg): family u8, pad u8, type u16, index s32, flags, change.
constexpr std::size_t kLinkHeader = 16;
constexpr std::uint16_t kIfName = 3;  // IFLA_IFNAME
// Stats payload (struct if_stats_msg): family u8, pad u8, pad u16, ifindex u32, filter u32.
constexpr std::size_t kStatsHeader = 12;
constexpr std::uint16_t kStatsLink64 = 1;  // IFLA_STATS_LINK_64
// struct rtnl_link_stats64 starts rx_packets, tx_packets, rx_bytes, tx_bytes (u64 each);
// older kernels send fewer fields after them, so the first four are all a row needs.
constexpr std::size_t kRxBytes = 16, kTxBytes = 24, kCountersNeeded = 32;
constexpr std::size_t kNameMax = 15;  // IFNAMSIZ - 1

std::size_t Aligned(std::size_t n) { return (n + 3) / 4 * 4; }

struct TMessage {
  std::uint16_t Type, Flags;
  std::uint32_t Seq;
  std::span<const char> Payload;
  std::span<const char> Whole;
};

// The messages of a datagram in order; false at a header whose length does not fit.
template <class F>
bool Messages(std::span<const char> datagram, F&& each) {
  std::size_t at = 0;
  while (datagram.size() - at >= kMessageHeader) {
    const std::uint32_t length = U32(datagram, at);
    if (length < kMessageHeader || length > datagram.size() - at) return false;
    const TMessage message{U16(datagram, at + 4), U16(datagram, at + 6), U32(datagram, at + 8),
                           datagram.subspan(at + kMessageHeader, length - kMessageHeader),
                           datagram.subspan(at, length)};
    if (!each(message)) return true;
    at += std::min<std::size_t>(Aligned(length), datagram.size() - at);
  }
  return true;
}

// The attributes (struct rtattr: length u16, type u16, then the value) in order, up to the
// first whose length does not fit.
template <class F>
void Attributes(std::span<const char> data, F&& each) {
  std::size_t at = 0;
  while (data.size() - at >= 4) {
    const std::uint16_t length = U16(data, at);
    if (length < 4 || length > data.size() - at) return;
    each(U16(data, at + 2), data.subspan(at + 4, length - 4u));
    at += std::min<std::size_t>(Aligned(length), data.size() - at);
  }
}

// A dump's answer to seq: onData(type, payload) returns false for a message it cannot read.
template <class F>
TDumpStep Dump(const TDatagrams& datagrams, std::uint32_t seq, F&& onData) {
  bool interrupted = false;
  for (const TDatagram& datagram : datagrams) {
    std::optional<TDumpStep> end;
    const bool whole = Messages(datagram.Bytes(), [&](const TMessage& m) {
      if (m.Seq != seq) return true;
      if ((m.Flags & kDumpInterrupted) != 0) interrupted = true;
      const int error = m.Payload.size() >= 4 ? static_cast<int>(U32(m.Payload, 0)) : 0;
      if (m.Type == kDone) {
        end = interrupted || error < 0 ? TDumpStep::Failed : TDumpStep::Done;
      } else if (m.Type == kError) {
        if (error != kNoBuffers)
          end = error == kNotSupported ? TDumpStep::Refused : TDumpStep::Failed;
      } else if (!onData(m.Type, m.Payload)) {
        end = TDumpStep::Failed;
      }
      return !end;
    });
    if (!whole) return TDumpStep::Failed;
    if (end) return *end;
  }
  return TDumpStep::More;
}

struct TLink {
  std::int32_t Index;
  std::string Name;
};

std::optional<TLink> Link(std::span<const char> payload) {
  if (payload.size() < kLinkHeader) return std::nullopt;
  TLink link{static_cast<std::int32_t>(U32(payload, 4)), {}};
  Attributes(payload.subspan(kLinkHeader), [&](std::uint16_t type, std::span<const char> value) {
    if (type != kIfName) return;
    const std::string_view text(value.data(), value.size());
    link.Name = std::string(text.substr(0, text.find('\0')));
  });
  link.Name = link.Name.substr(0, kNameMax);
  return link;
}

struct TRow {
  std::uint32_t Index;
  std::string Name;
  std::uint64_t In, Out;
  bool operator==(const TRow&) const = default;
};

struct TOutcome {
  TDumpStep Link = TDumpStep::More;
  TDumpStep Stats = TDumpStep::More;
  std::map<std::int32_t, std::string> Names;
  std::size_t NameCount = 0;
  std::vector<TRow> Rows;
  std::vector<std::size_t> Unnamed;
};

TOutcome Reference(const TInput& input) {
  TOutcome outcome;
  std::vector<TLink> listed;
  outcome.Link = Dump(input.Link, kLinkSeq, [&](std::uint16_t type, std::span<const char> p) {
    if (type != kNewLink) return true;
    const std::optional<TLink> link = Link(p);
    if (!link) return false;
    if (!link->Name.empty()) listed.push_back(*link);
    return true;
  });
  if (outcome.Link == TDumpStep::Done) {
    for (const TLink& link : listed) outcome.Names.emplace(link.Index, link.Name);  // first wins
  }
  for (const TDatagram& datagram : input.Notes) {
    Messages(datagram.Bytes(), [&](const TMessage& m) {
      if (m.Type != kNewLink && m.Type != kDelLink) return true;
      const std::optional<TLink> link = Link(m.Payload);
      if (!link) return true;
      if (m.Type == kDelLink) {
        outcome.Names.erase(link->Index);
      } else if (!link->Name.empty()) {
        outcome.Names[link->Index] = link->Name;
      }
      return true;
    });
  }
  outcome.NameCount = outcome.Names.size();
  outcome.Stats = Dump(input.Stats, kStatsSeq, [&](std::uint16_t type, std::span<const char> p) {
    if (type != kNewStats) return true;
    if (p.size() < kStatsHeader) return false;
    std::optional<TRow> row;
    Attributes(p.subspan(kStatsHeader), [&](std::uint16_t attribute, std::span<const char> value) {
      if (attribute != kStatsLink64 || value.size() < kCountersNeeded) return;
      row = TRow{U32(p, 4), {}, U64(value, kRxBytes), U64(value, kTxBytes)};
    });
    if (!row) return false;
    const auto name = outcome.Names.find(static_cast<std::int32_t>(row->Index));
    if (name != outcome.Names.end()) {
      row->Name = name->second;
    } else {
      outcome.Unnamed.push_back(outcome.Rows.size());
    }
    outcome.Rows.push_back(*row);
    return true;
  });
  return outcome;
}

// ---- The parsers under test ------------------------------------------------------------

TOutcome Parse(const TInput& input) {
  TOutcome outcome;
  zelmora::TLinkDump link(kLinkSeq);
  for (const TDatagram& datagram : input.Link) {
    outcome.Link = link.Take(datagram.Bytes());
    if (outcome.Link != TDumpStep::More) break;
  }
  zelmora::TIfNames names;
  if (outcome.Link == TDumpStep::Done) names.Assign(link.TakeNames());
  for (const TDatagram& datagram : input.Notes) zelmora::TakeLinkNotes(datagram.Bytes(), names);

  zelmora::TMIBIfArray rows;
  zelmora::TStatsDump stats(kStatsSeq, names, rows);
  for (const TDatagram& datagram : input.Stats) {
    outcome.Stats = stats.Take(datagram.Bytes());
    if (outcome.Stats != TDumpStep::More) break;
  }
  for (const zelmora::MIB_IFROW& row : rows) {
    const std::string name(reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen - 1);
    outcome.Rows.push_back({row.dwIndex, name, row.dwInOctets, row.dwOutOctets});
  }
  for (const auto& [position, index] : stats.Unnamed()) outcome.Unnamed.push_back(position);

  // The map, read back through its look-up from every index the rows and names mention.
  for (const zelmora::MIB_IFROW& row : rows) {
    std::size_t cursor = names.Size();
    const auto index = static_cast<std::int32_t>(row.dwIndex);
    if (const zelmora::TIfName* name = names.Find(index, cursor)) {
      outcome.Names.emplace(index, std::string(name->View()));
    }
  }
  outcome.NameCount = names.Size();
  return outcome;
}

// The same datagrams with every message (as the reference cuts them) in a datagram of its
// own; what follows a header that does not fit goes whole, and bytes too few for a header at
// the end of a datagram are left out, as every reader passes them over.
TDatagrams OnePerMessage(const TDatagrams& datagrams) {
  TDatagrams single;
  for (const TDatagram& datagram : datagrams) {
    std::size_t used = 0;
    const bool whole = Messages(datagram.Bytes(), [&](const TMessage& m) {
      single.emplace_back(std::string_view(m.Whole.data(), m.Whole.size()));
      used = static_cast<std::size_t>(m.Whole.data() - datagram.Bytes().data()) + m.Whole.size();
      used = std::min(Aligned(used), datagram.Bytes().size());
      return true;
    });
    if (!whole) {
      const std::span<const char> rest = datagram.Bytes().subspan(used);
      single.emplace_back(std::string_view(rest.data(), rest.size()));
    }
  }
  return single;
}

const char* Shown(TDumpStep step) {
  switch (step) {
    case TDumpStep::More:
      return "more";
    case TDumpStep::Done:
      return "done";
    case TDumpStep::Failed:
      return "failed";
    case TDumpStep::Refused:
      return "refused";
  }
  return "?";
}

void Compare(const char* run, const TOutcome& got, const TOutcome& expected) {
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s: %s differ: link %s/%s, stats %s/%s, rows %zu/%zu\n", run, what,
                 Shown(got.Link), Shown(expected.Link), Shown(got.Stats), Shown(expected.Stats),
                 got.Rows.size(), expected.Rows.size());
    for (std::size_t i = 0; i < got.Rows.size() || i < expected.Rows.size(); ++i) {
      const auto show = [](const std::vector<TRow>& rows, std::size_t i) {
        return i < rows.size() ? std::to_string(rows[i].Index) + " \"" + rows[i].Name + "\" " +
                                     std::to_string(rows[i].In) + " " + std::to_string(rows[i].Out)
                               : std::string("-");
      };
      std::fprintf(stderr, "  row %zu: %s | %s\n", i, show(got.Rows, i).c_str(),
                   show(expected.Rows, i).c_str());
    }
    std::abort();
  };
  if (got.Link != expected.Link || got.Stats != expected.Stats) fail("outcomes");
  if (got.Rows != expected.Rows) fail("rows");
  if (got.Unnamed != expected.Unnamed) fail("unnamed rows");
}

// The names the parsers' map gives for the rows' indexes, and its size, held against the
// reference's map as the notes left it.
void CompareNames(const TOutcome& got, const TOutcome& expected) {
  std::map<std::int32_t, std::string> wanted;
  for (const TRow& row : expected.Rows) {
    const auto index = static_cast<std::int32_t>(row.Index);
    const auto name = expected.Names.find(index);
    if (name != expected.Names.end()) wanted.emplace(index, name->second);
  }
  if (got.Names != wanted || got.NameCount != expected.NameCount) {
    std::fprintf(stderr, "the name maps differ: %zu of %zu names found, %zu of %zu expected\n",
                 got.Names.size(), got.NameCount, wanted.size(), expected.NameCount);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TInput input = Split(data, size);
  const TOutcome expected = Reference(input);
  const TOutcome got = Parse(input);
  Compare("as received", got, expected);
  CompareNames(got, expected);

  TInput single;
  single.Link = OnePerMessage(input.Link);
  single.Notes = OnePerMessage(input.Notes);
  single.Stats = OnePerMessage(input.Stats);
  const TOutcome again = Parse(single);
  Compare("one message per datagram", again, expected);
  CompareNames(again, expected);
  return 0;
}
