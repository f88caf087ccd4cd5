// Zelmora - network traffic monitor. The usage reports of the command line: the totals as
// aligned columns for a reader, as one JSON document for scripts, and in Prometheus's text
// exposition format for node_exporter's textfile collector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommandLine.h"
#include "sampling/Allowance.h"
#include "sampling/Readings.h"
#include "sampling/UsageTotals.h"

namespace zelmora {

// The days a day report shows: the usage window's 31. A month report shows every month kept.
constexpr int kReportDays = 31;
constexpr int kReportMonths = TUsageTotals::kKeptMonths;

// The bytes of the days from First to Last, both counted.
struct TReportSpan {
  TDate First;
  TDate Last;
  TUsage Usage;
  friend bool operator==(const TReportSpan&, const TReportSpan&) = default;
};

// One interface's part of a report.
struct TInterfaceReport {
  std::string Name;  // as the totals hold it: Windows-1252 text
  // A summary: today, this billing period, the last one. Days: the last kReportDays, and
  // months: the last kReportMonths calendar months, each oldest first.
  std::vector<TReportSpan> Spans;
  std::optional<std::uint64_t> Allowance;  // in bytes; only a summary's, where one is set
};

struct TReport {
  TTotalsKind Kind = TTotalsKind::Summary;
  std::vector<TInterfaceReport> Interfaces;  // in the order of the names given
};

// What a report is read against besides the totals file.
struct TReportBasis {
  TTotalsKind Kind = TTotalsKind::Summary;
  TDate Today;                            // the local date
  int BillingDay = kFirstBillingDay;      // the day billing periods start on
  TAllowances Allowances;                 // of the settings
  TSystemIdentity System;                 // this system, to pair the file's readings with
  std::vector<TInterfaceCounters> Table;  // every interface present now, with its counters
};

// The report of the basis's kind, from the text of a totals file: the file's totals as a start
// of the window takes them (the days and months too old for today dropped, an interface with
// nothing kept left out), with what each interface of the table moved since the file's
// readings added to today, as the window's start adds it (TCatchUp). So a report is right
// whether the window runs or not. Every interface with totals, in the byte order of the
// names. nullopt when the text cannot be read, with the number of its first bad line in
// badLine. Each line's bytes go straight to the spans that show them: a file of thousands of
// interfaces is read without keeping its hundreds of thousands of days one by one.
[[nodiscard]] std::optional<TReport> ReadReport(std::string_view text, const TReportBasis& basis,
                                                int* badLine = nullptr);

// The interface of a report that a name from the command line means: the one with the same
// bytes, else the one whose name reads the same as the window shows it (a terminal gives
// UTF-8, the totals hold Windows-1252 text); nullopt when the report has no such interface.
[[nodiscard]] std::optional<std::size_t> FindInterface(const TReport& report,
                                                       std::string_view name);

// Aligned columns under a header line: the interface, the span (a summary: "today", "this
// period", "last period" with its first and last day; a day's date; a month), bytes in and
// out in the program's units (FormatAmount), and a summary's share of the allowance. The
// names in UTF-8, as the window shows them. A report without interfaces is the header alone.
[[nodiscard]] std::string ReportText(const TReport& report);
// One JSON document: a list with one object per interface, its byte counts as integers and its
// dates in ISO 8601 (the fields are listed in the manual page). No interfaces: an empty list.
[[nodiscard]] std::string ReportJson(const TReport& report);
// Prometheus's text exposition format, of a summary: the gauges zelmora_usage_receive_bytes
// and zelmora_usage_transmit_bytes by interface and period (today, this_period, last_period),
// and zelmora_allowance_bytes by interface where an allowance is set, each family under its
// HELP and TYPE lines, which stand also where it has no sample.
[[nodiscard]] std::string ReportPrometheus(const TReport& report);
[[nodiscard]] std::string FormatReport(const TReport& report, TTotalsFormat format);

// UTF-8 text as a JSON string, in quotes: '"', '\' and the control characters (C0, DEL and
// C1) escaped.
[[nodiscard]] std::string JsonString(std::string_view utf8);
// UTF-8 text as the text table shows it: the control characters (C0, DEL and C1) written as
// JSON writes them ("\u001B"), so that a name cannot move the cursor of the terminal it is
// printed on, change its colours or its title (the kernel takes any byte but '/', ':' and
// blanks in an interface's name).
[[nodiscard]] std::string TerminalText(std::string_view utf8);
// UTF-8 text as a label value of the exposition format, without its quotes: '\', '"' and the
// line feed escaped, as the format asks.
[[nodiscard]] std::string LabelValue(std::string_view utf8);

}  // namespace zelmora
