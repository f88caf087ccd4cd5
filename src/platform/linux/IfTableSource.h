// Zelmora - network traffic monitor. Choosing how the interface table is read.
#pragma once

#include <memory>

#include "platform/IPHLPAPI.h"
#include "platform/linux/NetlinkIfTable.h"

namespace zelmora {

// Reads through the primary source until the kernel refuses it once; from then on, for
// the rest of the run, through the fallback.
class TFallbackIfTableSource final : public TIfTableSource {
 public:
  TFallbackIfTableSource(std::unique_ptr<TProbingIfTableSource> primary,
                         std::unique_ptr<TIfTableSource> fallback) noexcept
      : FPrimary(std::move(primary)), FFallback(std::move(fallback)) {}

  [[nodiscard]] bool GetIfTable(TMIBIfArray& rows) override;
  [[nodiscard]] bool UsesFallback() const noexcept { return FPrimary == nullptr; }

 private:
  std::unique_ptr<TProbingIfTableSource> FPrimary;
  std::unique_ptr<TIfTableSource> FFallback;
};

}  // namespace zelmora
