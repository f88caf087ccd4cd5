// Zelmora - network traffic monitor. The interface table: its row and its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zelmora {

// One interface row, 860 bytes, in the layout that the statistics code reads: the kernel's
// interface index, the received and sent byte counters, and the description with its length
// (text bytes + 1 for the terminating zero). Every other byte is zero; nothing reads it.
struct MIB_IFROW {
  std::uint8_t Reserved0[512];
  std::uint32_t dwIndex;  // 0: the source does not know it
  std::uint8_t Reserved0b[36];
  std::uint32_t dwInOctets;
  std::uint8_t Reserved1[20];
  std::uint32_t dwOutOctets;
  std::uint8_t Reserved2[20];
  std::uint32_t dwDescrLen;
  std::uint8_t bDescr[256];
};
static_assert(sizeof(MIB_IFROW) == 860);
static_assert(offsetof(MIB_IFROW, dwIndex) == 512);
static_assert(offsetof(MIB_IFROW, dwInOctets) == 552);
static_assert(offsetof(MIB_IFROW, dwOutOctets) == 576);
static_assert(offsetof(MIB_IFROW, dwDescrLen) == 600);
static_assert(offsetof(MIB_IFROW, bDescr) == 604);
static_assert(std::is_trivially_copyable_v<MIB_IFROW>);

// A snapshot of the table: whole rows in the kernel's order.
using TMIBIfArray = std::vector<MIB_IFROW>;

// The longest description a row holds: 255 bytes and the terminating zero.
inline constexpr std::size_t kMaxIfDescr = sizeof(MIB_IFROW::bDescr) - 1;

// Fills a zeroed row with a description (cut to 255 bytes), two byte counters and the
// interface index; the bytes after the description stay as they are, so a row must be
// zeroed first (the rows of a table are built with hundreds to thousands in a tick, so it is
// not done twice). The kernel counts in 64 bits; the row keeps them modulo 2^32, which the
// per-tick differences survive as long as less than 4 GiB pass in one tick.
void SetIfRow(MIB_IFROW& row, std::string_view descr, std::uint64_t inOctets,
              std::uint64_t outOctets, std::uint32_t index) noexcept;

// One read of all the machine's network interfaces. The order stays the same from read to
// read while the set of interfaces does not change. An interface is known by its name; a
// known name under a new index is an interface that was made anew.
class TIfTableSource {
 public:
  TIfTableSource() = default;
  TIfTableSource(const TIfTableSource&) = delete;
  TIfTableSource& operator=(const TIfTableSource&) = delete;
  virtual ~TIfTableSource() = default;

  // Appends one row per interface to rows, which is empty on entry. Returns false when
  // the read failed or the set of interfaces changed during it; rows then holds nothing
  // the caller may use. Raises only when memory runs out.
  [[nodiscard]] virtual bool GetIfTable(TMIBIfArray& rows) = 0;
};

// The machine's own table: rtnetlink, or /proc/net/dev on kernels that refuse
// RTM_GETSTATS (before 4.7).
[[nodiscard]] std::unique_ptr<TIfTableSource> CreateIfTableSource();

}  // namespace zelmora
