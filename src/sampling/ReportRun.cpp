// Zelmora - network traffic monitor. A usage report on the command line.
#include "sampling/ReportRun.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/FileUtils.h"
#include "platform/FileWrite.h"
#include "platform/IPHLPAPI.h"
#include "platform/IniFiles.h"
#include "platform/Language.h"
#include "sampling/Allowance.h"
#include "sampling/IPHelper.h"
#include "sampling/Report.h"
#include "sampling/Statistics.h"
#include "sampling/UsageStore.h"

namespace zelmora {

namespace {

// Every interface present now, as the window's first sight takes them. A read that met a
// change of the interfaces is tried again; three reads in a row that all meet one leave the
// table empty, which only costs the report what moved since the file was written.
[[nodiscard]] std::vector<TInterfaceCounters> CountersNow() {
  const std::unique_ptr<TIfTableSource> source = CreateIfTableSource();
  TMIBIfArray rows;
  for (int attempt = 0; attempt < 3 && rows.empty(); ++attempt) ReadIfTable(rows, *source);
  std::vector<TInterfaceCounters> table;
  table.reserve(rows.size());
  for (const MIB_IFROW& row : rows) table.push_back(CountersOf(row));
  return table;
}

}  // namespace

TReportOutcome MakeTotalsReport(const TTotalsRequest& request, const TReportSources& sources) {
  const TIniFile ini(sources.SettingsFile);
  const TReportBasis basis{request.Kind,           sources.Today,  ReadBillingDay(ini),
                           TAllowances::Read(ini), sources.System, sources.Table};
  const auto noTotals = [&](const std::string& why) {
    return TReportOutcome{FormatReport(TReport{request.Kind, {}}, request.Format),
                          "zelmora: " + why + "\n", 0};
  };
  if (sources.TotalsFile.empty()) {
    return noTotals(
        TrUtf8("Report", "no usage totals: no folder to keep them in (no home folder)"));
  }
  const std::string fileName = FileNameText(sources.TotalsFile);
  const TFileReadResult file = ReadFileContents(sources.TotalsFile, TUsageStore::kMaxFileSize);
  if (file.Missing()) {
    return noTotals(Substitute(TrUtf8("Report", "no usage totals yet in %1"), {fileName}));
  }
  if (!file.Ok()) {
    return {
        "",
        Substitute(TrUtf8("Report", "zelmora: cannot read %1: %2\n"),
                   {fileName, WhyUnreadable(file, sources.TotalsFile, TUsageStore::kMaxFileSize)}),
        1};
  }
  int badLine = 0;
  // Of a file that several machines share, this machine's part.
  const std::string own = SplitByMachine(file.Contents, sources.System.MachineId).Own;
  std::optional<TReport> report = ReadReport(own, basis, &badLine);
  if (!report) {
    return {"",
            Substitute(TrUtf8("Report", "zelmora: cannot read %1: line %2 is no line of totals\n"),
                       {fileName, std::to_string(badLine)}),
            1};
  }
  if (report->Interfaces.empty()) {
    return noTotals(Substitute(TrUtf8("Report", "no usage totals yet in %1"), {fileName}));
  }
  if (request.Interface) {
    const std::optional<std::size_t> found = FindInterface(*report, *request.Interface);
    if (!found) {
      return {"",
              Substitute(TrUtf8("Report", "zelmora: no usage totals for interface '%1' in %2\n"),
                         {*request.Interface, fileName}),
              1};
    }
    TInterfaceReport interface = std::move(report->Interfaces[*found]);
    report->Interfaces = {std::move(interface)};
  }
  return {FormatReport(*report, request.Format), "", 0};
}

TReportSources ThisCopysSources() {
  const std::string programDir = ExtractFilePath(ExecutablePath());
  const TUserFolders user = TUserFolders::OfThisProcess();
  const std::string totals = TotalsFolder(programDir, user).Path;
  const std::string settings = SettingsFolder(programDir, user).Path;
  TReportSources sources;
  sources.TotalsFile = totals.empty() ? "" : totals + TUsageStore::kFileName;
  sources.SettingsFile = SettingsFileIn(settings);
  sources.System = ReadIdentity();
  sources.Table = CountersNow();
  sources.Today = LocalDate(std::time(nullptr));
  return sources;
}

int RunTotalsReport(const TTotalsRequest& request) {
  const TReportOutcome outcome = MakeTotalsReport(request, ThisCopysSources());
  if (const int error = WriteStandardStream(TStandardStream::Output, outcome.Out); error != 0) {
    // EPIPE: the reader has gone and SIGPIPE is ignored. Nobody wants the rest, nor a word why.
    if (error != EPIPE) {
      (void)WriteStandardStream(
          TStandardStream::Error,
          Substitute(TrUtf8("Report", "zelmora: cannot write the report: %1\n"),
                     {ErrorDescription(error)}));
    }
    return 1;
  }
  (void)WriteStandardStream(TStandardStream::Error, outcome.Err);
  return outcome.ExitStatus;
}

}  // namespace zelmora
