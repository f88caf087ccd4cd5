// Zelmora - network traffic monitor. The interface table: its row and its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelmora {

// One interface row, 860 bytes, in the layout that the statistics code reads: the kernel's
// interface index, the received and sent byte counters, and the description with its length
// (text bytes + 1 for the terminating zero). Nothing reads the other bytes, and a reader
// does not write them (a tick fills hundreds to thousands of rows).
//
// The counters are the kernel's 64-bit ones: 32 bits wrap more than once a second above
// about 34 Gbit/s. They stay at their offsets (552 and 576, both multiples of 8), and the row
// keeps 4-byte alignment so that it stays 860 bytes long; in an array every other row's
// counters then sit on a 4-byte boundary, which the compiler knows from the packing.
#pragma pack(push, 4)
struct MIB_IFROW {
  std::uint8_t Reserved0[512];
  std::uint32_t dwIndex;  // 0: the source does not know it
  std::uint8_t Reserved0b[36];
  std::uint64_t dwInOctets;
  std::uint8_t Reserved1[16];
  std::uint64_t dwOutOctets;
  std::uint8_t Reserved2[16];
  std::uint32_t dwDescrLen;
  std::uint8_t bDescr[256];
};
#pragma pack(pop)
static_assert(sizeof(MIB_IFROW) == 860);
static_assert(offsetof(MIB_IFROW, dwIndex) == 512);
static_assert(offsetof(MIB_IFROW, dwInOctets) == 552);
static_assert(sizeof(MIB_IFROW::dwInOctets) == 8);
static_assert(offsetof(MIB_IFROW, dwOutOctets) == 576);
static_assert(sizeof(MIB_IFROW::dwOutOctets) == 8);
static_assert(offsetof(MIB_IFROW, dwDescrLen) == 600);
static_assert(offsetof(MIB_IFROW, bDescr) == 604);
static_assert(std::is_trivially_copyable_v<MIB_IFROW>);

// Makes the elements that a vector appends without a value (emplace_back(), resize(n)) by
// default-initialization, which leaves a row's bytes as they are, instead of zeroing all 860
// of them: the readers append a row and fill only the fields that are read (SetIfRow), and a
// tick appends thousands of rows. Rows made with a value (Row{}, a copy) are made as usual.
template <class T>
class TDefaultInitAllocator : public std::allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = TDefaultInitAllocator<U>;
  };
  TDefaultInitAllocator() = default;
  template <class U>
  TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept {}  // NOLINT

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... TArgs>
  void construct(U* at, TArgs&&... args) {
    std::construct_at(at, std::forward<TArgs>(args)...);
  }
};

// A snapshot of the table: whole rows in the kernel's order.
using TMIBIfArray = std::vector<MIB_IFROW, TDefaultInitAllocator<MIB_IFROW>>;

// The longest description a row holds: 255 bytes and the terminating zero.
inline constexpr std::size_t kMaxIfDescr = sizeof(MIB_IFROW::bDescr) - 1;

// Fills a row's read fields: a description (cut to 255 bytes) with its terminating zero, the
// two 64-bit byte counters and the interface index. No other byte is written.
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
