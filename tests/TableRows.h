// Zelmora - network traffic monitor. Interface rows for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/IPHLPAPI.h"

namespace zelmora::test {

// A row; index 0 is one whose source does not know the interface index.
inline MIB_IFROW Row(std::string_view descr, std::uint64_t in, std::uint64_t out,
                     std::uint32_t index = 0) {
  MIB_IFROW row{};
  SetIfRow(row, descr, in, out, index);
  return row;
}

// Hands out one scripted read after another; std::nullopt is a failed read. After the
// script ends every read fails.
class TScriptedSource final : public TIfTableSource {
 public:
  explicit TScriptedSource(std::vector<std::optional<TMIBIfArray>> reads = {})
      : FReads(std::move(reads)) {}
  void Then(std::optional<TMIBIfArray> read) { FReads.push_back(std::move(read)); }

  bool GetIfTable(TMIBIfArray& rows) override {
    ++Calls;
    if (FNext >= FReads.size() || !FReads[FNext].has_value()) {
      ++FNext;
      // What a partial read may leave behind; the caller must not use it.
      rows.push_back(Row("partial", 1, 1));
      return false;
    }
    rows = *FReads[FNext++];
    return true;
  }

  int Calls = 0;

 private:
  std::vector<std::optional<TMIBIfArray>> FReads;
  std::size_t FNext = 0;
};

}  // namespace zelmora::test
