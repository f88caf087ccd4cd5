// Zelmora - network traffic monitor. The command line, read before the toolkit starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// What the program does with its command line.
enum class TCommandLineAction {
  Run,         // start the window; Qt reads its own options later
  Help,        // print Text on stdout, exit 0
  Version,     // print Text on stdout, exit 0
  UsageError,  // print Text on stderr, exit 2
  Totals,      // print the usage report that Totals asks for; no display, no window
};

// Which usage report: --totals (today, this and the last billing period), --totals=days
// (the last 31 days) or --totals=months (the last 24 calendar months).
enum class TTotalsKind { Summary, Days, Months };
// How it is printed: aligned columns for a reader, --json, or --prometheus (the text
// exposition format, for node_exporter's textfile collector; only of the summary).
enum class TTotalsFormat { Text, Json, Prometheus };

struct TTotalsRequest {
  TTotalsKind Kind = TTotalsKind::Summary;
  TTotalsFormat Format = TTotalsFormat::Text;
  std::optional<std::string> Interface;  // --interface=NAME: that one only; else every one
  friend bool operator==(const TTotalsRequest&, const TTotalsRequest&) = default;
};

struct TCommandLine {
  TCommandLineAction Action = TCommandLineAction::Run;
  std::string Text;       // the whole output, ending in a newline; empty for Run and Totals
  int ExitStatus = 0;     // 0, or 2 for a usage error (GNU's status for a bad command line)
  TTotalsRequest Totals;  // for Totals
};

// What the help and the version text name. The settings folder is this copy's (with its
// trailing "/"), or empty when it cannot be named.
struct TProgramFacts {
  std::string Version;
  std::string SettingsFolder;
};

// Reads argv as a GNU program does, without side effects: "--help" and "--version" (also as
// unambiguous abbreviations, "--he", "--vers") answer first, whatever else the line holds,
// the first of them in argv winning; then any other argument is an error, except Qt's own
// options (kept in an explicit list, with the argument each takes), which pass on to Qt
// untouched, and the report's: --totals[=days|months], --interface=NAME (or --interface NAME),
// --json, --prometheus (abbreviated as the others may be). Those last three need --totals, two
// formats or two kinds of report do not go together, nor --prometheus with days or months.
// "--" ends the options; the program takes no operands.
[[nodiscard]] TCommandLine ReadCommandLine(int argc, const char* const* argv,
                                           const TProgramFacts& facts);

// The number of arguments Qt's option takes (0 or 1), or -1 when argument is none of Qt's
// options. Qt reads "--name" as "-name", and some options also as "-name=value".
[[nodiscard]] int QtOptionArguments(std::string_view argument);

}  // namespace zelmora
