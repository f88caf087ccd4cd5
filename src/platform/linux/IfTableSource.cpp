// Zelmora - network traffic monitor. Choosing how the interface table is read.
#include "platform/linux/IfTableSource.h"

#include "platform/linux/ProcNetDev.h"

namespace zelmora {

// A failed read returns false and keeps the primary for the next call, while a refusal drops it
// and reads the fallback within the same call.
bool TFallbackIfTableSource::GetIfTable(TMIBIfArray& rows) {
  if (FPrimary != nullptr) {
    switch (FPrimary->Read(rows)) {
      case TIfReadResult::Ok:
        return true;
      case TIfReadResult::Failed:
        return false;
      case TIfReadResult::Refused:
        FPrimary.reset();
        // ParseProcNetDev appends, so rows left by the refused read would stay in the table.
        rows.clear();
        break;
    }
  }
  return FFallback->GetIfTable(rows);
}

std::unique_ptr<TIfTableSource> CreateIfTableSource() {
  return std::make_unique<TFallbackIfTableSource>(std::make_unique<TRtnlIfTable>(),
                                                  std::make_unique<TProcNetDevSource>());
}

}  // namespace zelmora
