// Zelmora - network traffic monitor. The command line, read before the toolkit starts.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// What the program does with its command line.
enum class TCommandLineAction {
  Run,         // start the window; Qt reads its own options later
  Help,        // print Text on stdout, exit 0
  Version,     // print Text on stdout, exit 0
  UsageError,  // print Text on stderr, exit 2
};

struct TCommandLine {
  TCommandLineAction Action = TCommandLineAction::Run;
  std::string Text;    // the whole output, ending in a newline; empty for Run
  int ExitStatus = 0;  // 0, or 2 for a usage error (GNU's status for a bad command line)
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
// untouched. "--" ends the options; the program takes no operands.
[[nodiscard]] TCommandLine ReadCommandLine(int argc, const char* const* argv,
                                           const TProgramFacts& facts);

// The number of arguments Qt's option takes (0 or 1), or -1 when argument is none of Qt's
// options. Qt reads "--name" as "-name", and some options also as "-name=value".
[[nodiscard]] int QtOptionArguments(std::string_view argument);

}  // namespace zelmora
