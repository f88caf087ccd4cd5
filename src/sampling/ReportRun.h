// Zelmora - network traffic monitor. A usage report on the command line: the files and the
// kernel's counters it is made from, and its output.
#pragma once

#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "sampling/Readings.h"
#include "sampling/UsageTotals.h"

namespace zelmora {

// What a report is made from.
struct TReportSources {
  std::string TotalsFile;    // Totals.txt; empty when no folder can be named (no home folder)
  std::string SettingsFile;  // Config.ini, for the billing day and the allowances; may be empty
  TSystemIdentity System;    // this system, to pair the file's readings with
  std::vector<TInterfaceCounters> Table;  // every interface present now
  TDate Today;
};

// What a report prints, and how the program ends.
struct TReportOutcome {
  std::string Out;     // for standard output
  std::string Err;     // for standard error: a note or an error, whole lines; empty when none
  int ExitStatus = 0;  // 0; 1 when the totals cannot be read, or the interface asked for has none
};

// The report the request asks for, from sources. Reads the two files and writes nothing: a
// damaged totals file is named, and left where it is. No totals yet (no file, or one without
// any): the report of no interfaces (a header, an empty list), a note, exit status 0, so that a
// timer on a new machine does not fail.
[[nodiscard]] TReportOutcome MakeTotalsReport(const TTotalsRequest& request,
                                              const TReportSources& sources);

// This copy's sources: its files where its window keeps them (FileUtils.h), this system, the
// kernel's interface table, and the local date now.
[[nodiscard]] TReportSources ThisCopysSources();

// Makes the report from this copy's sources and prints it; the exit status. A reader that has
// gone (`zelmora --totals | head -1`) ends the program by SIGPIPE, as it ends any filter;
// where SIGPIPE is ignored (as under systemd) the report ends at the failed write, silently,
// with status 1.
[[nodiscard]] int RunTotalsReport(const TTotalsRequest& request);

}  // namespace zelmora
