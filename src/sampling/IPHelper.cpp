// Zelmora - network traffic monitor. One snapshot of the interface table.
#include "sampling/IPHelper.h"

#include <utility>

namespace zelmora {

void ReadIfTable(TMIBIfArray& IfTable, TIfTableSource& Source) {
  TMIBIfArray rows;
  if (!Source.GetIfTable(rows) || rows.empty()) return;
  IfTable = std::move(rows);
}

}  // namespace zelmora
