// Zelmora - network traffic monitor. The interface table row.
#include "platform/IPHLPAPI.h"

#include <algorithm>
#include <cstring>

namespace zelmora {

void SetIfRow(MIB_IFROW& row, std::string_view descr, std::uint64_t inOctets,
              std::uint64_t outOctets, std::uint32_t index) noexcept {
  row.dwIndex = index;
  const std::size_t length = std::min(descr.size(), kMaxIfDescr);
  row.dwInOctets = inOctets;
  row.dwOutOctets = outOctets;
  row.dwDescrLen = static_cast<std::uint32_t>(length + 1);
  if (length > 0) std::memcpy(row.bDescr, descr.data(), length);  // data() may be null
  row.bDescr[length] = 0;
}

}  // namespace zelmora
