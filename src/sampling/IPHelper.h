// Zelmora - network traffic monitor. One snapshot of the interface table.
#pragma once

#include "platform/IPHLPAPI.h"

namespace zelmora {

// Takes one snapshot of the interface table from source into IfTable: on success its length
// is the number of rows and element i is row i, in the source's order. A failed read, or
// one without rows, leaves IfTable exactly as it was passed. Reports nothing; only running
// out of memory raises.
void ReadIfTable(TMIBIfArray& IfTable, TIfTableSource& Source);

}  // namespace zelmora
