// Zelmora - network traffic monitor. The rtnetlink replies that the interface table reads,
// parsed from the bytes of their datagrams. No socket here: the reader receives datagrams and
// hands them over, and tests and fuzz targets hand in any bytes they like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/IPHLPAPI.h"

namespace zelmora {

// Where the answer to one dump request stands after another datagram.
enum class TDumpStep {
  More,     // its closing message has not come yet
  Done,     // complete
  Failed,   // cut short, interrupted by a change of the set, or a message that cannot be read
  Refused,  // the kernel does not offer this dump at all
};

// One interface's name under its kernel index.
struct TIfName {
  std::int32_t Index;
  std::uint8_t Length;
  char Text[15];  // an interface name is at most 15 bytes (IFNAMSIZ - 1)
  [[nodiscard]] std::string_view View() const noexcept { return {Text, Length}; }
};

// The names of the machine's interfaces, ascending by index, one per index.
class TIfNames {
 public:
  // Replaces the map with the names of a link dump (in any order; of an index listed twice,
  // the first listing counts).
  void Assign(std::vector<TIfName> names);
  // A link made or changed (its name now), or deleted.
  void Note(std::int32_t index, std::string_view text, bool deleted);
  // The name under index, or null. cursor is where the previous look-up ended: a stats dump
  // runs in the same ascending order, so the next entry is nearly always the one.
  [[nodiscard]] const TIfName* Find(std::int32_t index, std::size_t& cursor) const noexcept;
  [[nodiscard]] std::size_t Size() const noexcept { return FNames.size(); }

  [[nodiscard]] static TIfName Make(std::int32_t index, std::string_view text) noexcept;

 private:
  std::vector<TIfName> FNames;
};

// The answer to a dump request with sequence number seq, read datagram by datagram: the
// closing messages and the errors are the same for every dump; each kind of dump reads its
// own data messages.
class TDumpAnswer {
 public:
  TDumpAnswer(const TDumpAnswer&) = delete;
  TDumpAnswer& operator=(const TDumpAnswer&) = delete;

  // One datagram of the answer, as received (whole messages, the kernel's alignment).
  [[nodiscard]] TDumpStep Take(std::span<const char> datagram);

 protected:
  explicit TDumpAnswer(std::uint32_t seq) noexcept : FSeq(seq) {}
  ~TDumpAnswer() = default;

 private:
  // One message of the answer that is no closing one; false when it cannot be read.
  [[nodiscard]] virtual bool TakeData(std::uint16_t type, std::span<const char> data) = 0;

  std::uint32_t FSeq;
  bool FInterrupted = false;
};

// The answer to an RTM_GETLINK dump request with sequence number seq: the names it lists.
class TLinkDump final : public TDumpAnswer {
 public:
  explicit TLinkDump(std::uint32_t seq) noexcept : TDumpAnswer(seq) {}
  // The names listed so far; all of them once Take said Done.
  [[nodiscard]] std::vector<TIfName> TakeNames() noexcept { return std::move(FNames); }

 private:
  [[nodiscard]] bool TakeData(std::uint16_t type, std::span<const char> data) override;

  std::vector<TIfName> FNames;
};

// The answer to an RTM_GETSTATS dump request for IFLA_STATS_LINK_64 with sequence number
// seq: one row per interface, appended to rows in the kernel's order and named from names.
class TStatsDump final : public TDumpAnswer {
 public:
  // A row whose index names lacks: its position in rows and the interface's index.
  using TUnnamed = std::pair<std::size_t, std::int32_t>;

  TStatsDump(std::uint32_t seq, const TIfNames& names, TMIBIfArray& rows) noexcept
      : TDumpAnswer(seq), FNames(names), FRows(rows) {}
  [[nodiscard]] const std::vector<TUnnamed>& Unnamed() const noexcept { return FUnnamed; }

 private:
  [[nodiscard]] bool TakeData(std::uint16_t type, std::span<const char> data) override;

  const TIfNames& FNames;
  TMIBIfArray& FRows;
  std::size_t FCursor = 0;
  std::vector<TUnnamed> FUnnamed;
};

// Whether a datagram carries (part of) the answer to dump request seq: its first message is
// one of the answer's (NLM_F_MULTI, or the error that refuses the request). The kernel puts
// dump answers and its notes into datagrams of their own, never into one.
[[nodiscard]] bool AnswersDump(std::span<const char> datagram, std::uint32_t seq) noexcept;

// The kernel's notes of links made, changed (RTM_NEWLINK) and deleted (RTM_DELLINK) in one
// datagram, taken into names. Anything else, and notes that cannot be read, are passed over.
void TakeLinkNotes(std::span<const char> datagram, TIfNames& names);

// Link notes that come in among the datagrams of a dump: the socket hands out notes and dump
// answers in the order they were queued, so notes of links renamed while a dump is read
// arrive in the middle of it. They are kept, in order, and taken into the names once the
// dump is read; a note dropped there would leave its interface under its old name for good.
class TLinkNotes {
 public:
  // Keeps the link notes of a datagram: RTM_NEWLINK and RTM_DELLINK messages that are no part
  // of the answer to dump request dumpSeq (a link dump's own RTM_NEWLINK messages are).
  void Take(std::span<const char> datagram, std::uint32_t dumpSeq);
  // Takes the kept notes into names, oldest first, and forgets them.
  void ApplyTo(TIfNames& names);
  [[nodiscard]] bool Empty() const noexcept { return FNotes.empty(); }

 private:
  struct TNote {
    TIfName Name;
    bool Deleted;
  };
  std::vector<TNote> FNotes;
};

}  // namespace zelmora
