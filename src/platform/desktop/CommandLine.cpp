// Zelmora - network traffic monitor. The command line, read before the toolkit starts.
#include "platform/desktop/CommandLine.h"

#include <array>
#include <optional>

#include "platform/Language.h"

namespace zelmora {

namespace {

struct TQtOption {
  std::string_view Name;  // as Qt spells it, with one dash
  int Arguments;          // how many arguments follow it
  bool TakesEquals;       // also read as "-name=value"
};

// The options Qt 6 reads from the command line of every application (QGuiApplication,
// QApplication, and the xcb platform plugin for X11), from their documentation and sources;
// Qt reads each also with two dashes. The last four are Qt 4's X11 options, which Qt 6
// ignores: old launch scripts and session files that still pass them keep working.
constexpr std::array kQtOptions{
    TQtOption{"-platform", 1, false},       TQtOption{"-platformpluginpath", 1, false},
    TQtOption{"-platformtheme", 1, false},  TQtOption{"-plugin", 1, false},
    TQtOption{"-qmljsdebugger", 1, true},   TQtOption{"-qwindowgeometry", 1, false},
    TQtOption{"-qwindowicon", 1, false},    TQtOption{"-qwindowtitle", 1, false},
    TQtOption{"-reverse", 0, false},        TQtOption{"-session", 1, false},
    TQtOption{"-testability", 0, false},    TQtOption{"-style", 1, true},
    TQtOption{"-stylesheet", 1, true},      TQtOption{"-widgetcount", 0, false},
    TQtOption{"-display", 1, false},        TQtOption{"-geometry", 1, false},
    TQtOption{"-name", 1, false},           TQtOption{"-title", 1, false},
    TQtOption{"-icon", 1, false},           TQtOption{"-visual", 1, false},
    TQtOption{"-nograb", 0, false},         TQtOption{"-dograb", 0, false},
    TQtOption{"-sync", 0, false},           TQtOption{"-ncols", 1, false},
    TQtOption{"-cmap", 0, false},           TQtOption{"-im", 1, false},
    TQtOption{"-graphicssystem", 1, false},
};

// GNU's getopt_long takes any unambiguous beginning of a long option: "--h" is "--help".
bool AbbreviatesLongOption(std::string_view argument, std::string_view option) {
  return argument.size() > 2 && argument.size() <= option.size() &&
         option.substr(0, argument.size()) == argument;
}

// In the user's language, in UTF-8 for the terminal.
std::string HelpText(const TProgramFacts& facts) {
  std::string text =
      TrUtf8("CommandLine",
             "Usage: zelmora [OPTION] [QT-OPTION]...\n"
             "Show how many bytes one network interface sends and receives each second, in a\n"
             "small always-on-top window: as text and as two scrolling trend charts.\n"
             "\n"
             "      --help     display this help and exit\n"
             "      --version  output version information and exit\n"
             "\n"
             "Qt's own options, such as -platform NAME, -display DISPLAY, -style STYLE or\n"
             "-session ID, pass on to Qt.\n"
             "\n"
             "Where Zelmora keeps its files:\n"
             "  settings (Config.ini: the interface, the chart style, the window's place)\n"
             "    installed copy  $XDG_CONFIG_HOME/zelmora/ (unset: ~/.config/zelmora/)\n"
             "    any other copy  Config/ in the program's folder\n"
             "  usage totals (Totals.txt: bytes in and out per interface, day and month; a\n"
             "  start adds what the interfaces moved while Zelmora was closed)\n"
             "    installed copy  $XDG_STATE_HOME/zelmora/ (unset: ~/.local/state/zelmora/)\n"
             "    any other copy  Config/ in the program's folder, beside Config.ini\n"
             "In Config.ini, [Verbrauch] Monatsbeginn=N (1 to 28) starts each billing period\n"
             "on day N, and [Kontingent] NAME=GB sets an interface's allowance in GB of 10^9\n"
             "bytes, with a desktop notification at 80, 90 and 100 %.\n");
  if (!facts.SettingsFolder.empty()) {
    text += Substitute(TrUtf8("CommandLine", "This copy keeps its settings in %1\n"),
                       {facts.SettingsFolder + "Config.ini"});
  }
  text +=
      TrUtf8("CommandLine",
             "\n"
             "Only one copy runs at a time: starting it again brings the running window to the\n"
             "front.\n"
             "\n"
             "Exit status: 0 when the window was closed, 1 when no display could be opened,\n"
             "2 for a bad command line.\n"
             "\n"
             "Full documentation: man zelmora\n");
  return text;
}

TCommandLine UsageError(const std::string& message) {
  return {
      TCommandLineAction::UsageError,
      Substitute(TrUtf8("CommandLine", "zelmora: %1 (try 'zelmora --help' for more information)\n"),
                 {message}),
      2};
}

}  // namespace

int QtOptionArguments(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return -1;
  if (argument[1] == '-') argument.remove_prefix(1);  // Qt reads "--name" as "-name"
  for (const TQtOption& option : kQtOptions) {
    if (argument == option.Name) return option.Arguments;
    if (option.TakesEquals && argument.size() > option.Name.size() &&
        argument.substr(0, option.Name.size()) == option.Name &&
        argument[option.Name.size()] == '=') {
      return 0;  // the value is part of the argument
    }
  }
  return -1;
}

TCommandLine ReadCommandLine(int argc, const char* const* argv, const TProgramFacts& facts) {
  // Help and version answer before any error, as GNU programs do, so that a user who asks
  // for help gets it even with a mistake elsewhere on the line. An argument of a Qt option
  // is no option of ours.
  std::optional<TCommandLine> error;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") {
      if (i + 1 < argc && !error) {
        error = UsageError(
            Substitute(TrUtf8("CommandLine", "unexpected argument '%1'"), {argv[i + 1]}));
      }
      break;
    }
    if (AbbreviatesLongOption(argument, "--help")) {
      return {TCommandLineAction::Help, HelpText(facts), 0};
    }
    if (AbbreviatesLongOption(argument, "--version")) {
      return {TCommandLineAction::Version, "zelmora " + facts.Version + "\n", 0};
    }
    const int qtArguments = QtOptionArguments(argument);
    if (qtArguments > 0) {
      if (i + qtArguments >= argc && !error) {
        error = UsageError(
            Substitute(TrUtf8("CommandLine", "option '%1' requires an argument"), {argument}));
      }
      i += qtArguments;
      continue;
    }
    if (qtArguments == 0 || error) continue;
    if (argument.size() > 1 && argument[0] == '-') {
      error = UsageError(Substitute(TrUtf8("CommandLine", "unrecognized option '%1'"), {argument}));
    } else {
      error = UsageError(Substitute(TrUtf8("CommandLine", "unexpected argument '%1'"), {argument}));
    }
  }
  if (error) return *error;
  return {};
}

}  // namespace zelmora
