// Zelmora - network traffic monitor. The command line, read before the toolkit starts.
#include "platform/CommandLine.h"

#include <array>
#include <optional>

#include "platform/FileUtils.h"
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
             "  or:  zelmora --totals[=days|months] [--interface=NAME] [--json|--prometheus]\n"
             "Show how many bytes one network interface sends and receives each second, in a\n"
             "small always-on-top window: as text and as two scrolling trend charts.\n"
             "\n"
             "      --help     display this help and exit\n"
             "      --version  output version information and exit\n"
             "\n"
             "Usage reports from the totals, without a window, writing no file:\n"
             "      --totals          print each interface's bytes in and out today, in this\n"
             "                        and the last billing period, and the allowance's share\n"
             "      --totals=days     print the last 31 days\n"
             "      --totals=months   print the last 24 calendar months\n"
             "      --interface=NAME  only the interface NAME\n"
             "      --json            as one JSON document (its fields: man zelmora)\n"
             "      --prometheus      in Prometheus's text format, for node_exporter's\n"
             "                        textfile collector (--totals only, not days or months)\n"
             "They add what the kernel counted since the totals were written.\n"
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
                       {SettingsFileIn(facts.SettingsFolder)});
  }
  text +=
      TrUtf8("CommandLine",
             "\n"
             "Only one copy runs at a time: starting it again brings the running window to the\n"
             "front.\n"
             "\n"
             "Exit status: 0 when the window was closed or a report printed, 1 when no\n"
             "display could be opened or a report could not be made, 2 for a bad command\n"
             "line.\n"
             "\n"
             "Full documentation: man zelmora\n");
  return text;
}

TCommandLine UsageError(const std::string& message) {
  return {
      TCommandLineAction::UsageError,
      Substitute(TrUtf8("CommandLine", "zelmora: %1 (try 'zelmora --help' for more information)\n"),
                 {message}),
      2,
      {}};
}

// The report's options as the line gives them, each with its spelling for the messages.
class TTotalsOptions {
 public:
  // Takes argument when it is one of the report's options, with the next argument where
  // --interface takes its name from there (i moves on to it); false when it is none of them.
  // problem: what is wrong with it, or with it beside those taken before; empty when nothing.
  bool Take(std::string_view argument, int argc, const char* const* argv, int& i,
            std::string& problem);
  // What the options ask for: a report, a usage error, or nothing (none of them given).
  [[nodiscard]] std::optional<TCommandLine> Result() const;

 private:
  bool TakeFormat(std::string_view argument, TTotalsFormat format, std::string& problem);

  std::optional<TTotalsKind> FKind;
  std::string FKindOption;
  std::optional<TTotalsFormat> FFormat;
  std::string FFormatOption;
  std::optional<std::string> FInterface;
};

bool TTotalsOptions::Take(std::string_view argument, int argc, const char* const* argv, int& i,
                          std::string& problem) {
  if (argument.substr(0, 2) != "--") return false;
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const std::optional<std::string_view> value =
      equals == std::string_view::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
  if (AbbreviatesLongOption(name, "--totals")) {
    TTotalsKind kind = TTotalsKind::Summary;
    if (value == "days") {
      kind = TTotalsKind::Days;
    } else if (value == "months") {
      kind = TTotalsKind::Months;
    } else if (value) {
      problem =
          Substitute(TrUtf8("CommandLine", "invalid argument '%1' for '--totals' (days or months)"),
                     {std::string(*value)});
      return true;
    }
    if (FKind && *FKind != kind) {
      problem = Substitute(TrUtf8("CommandLine", "options '%1' and '%2' do not go together"),
                           {FKindOption, std::string(argument)});
    }
    FKind = kind;
    FKindOption = argument;
    return true;
  }
  if (AbbreviatesLongOption(name, "--interface")) {
    std::string interface;
    if (value) {
      interface = *value;
    } else if (i + 1 < argc) {
      interface = argv[++i];
    } else {
      problem =
          Substitute(TrUtf8("CommandLine", "option '%1' requires an argument"), {"--interface"});
      return true;
    }
    if (interface.empty()) {
      problem = TrUtf8("CommandLine", "option '--interface' requires an interface's name");
    } else if (FInterface && *FInterface != interface) {
      problem = TrUtf8("CommandLine", "option '--interface' names two interfaces");
    }
    FInterface = std::move(interface);
    return true;
  }
  if (AbbreviatesLongOption(name, "--json")) {
    if (value)
      problem =
          Substitute(TrUtf8("CommandLine", "option '%1' doesn't allow an argument"), {"--json"});
    return TakeFormat(argument, TTotalsFormat::Json, problem);
  }
  if (AbbreviatesLongOption(name, "--prometheus")) {
    if (value) {
      problem = Substitute(TrUtf8("CommandLine", "option '%1' doesn't allow an argument"),
                           {"--prometheus"});
    }
    return TakeFormat(argument, TTotalsFormat::Prometheus, problem);
  }
  return false;
}

bool TTotalsOptions::TakeFormat(std::string_view argument, TTotalsFormat format,
                                std::string& problem) {
  if (problem.empty() && FFormat && *FFormat != format) {
    problem = Substitute(TrUtf8("CommandLine", "options '%1' and '%2' do not go together"),
                         {FFormatOption, std::string(argument)});
  }
  FFormat = format;
  FFormatOption = argument;
  return true;
}

std::optional<TCommandLine> TTotalsOptions::Result() const {
  if (!FKind) {
    if (FFormat) {
      return UsageError(
          Substitute(TrUtf8("CommandLine", "option '%1' needs --totals"), {FFormatOption}));
    }
    if (FInterface) {
      return UsageError(
          Substitute(TrUtf8("CommandLine", "option '%1' needs --totals"), {"--interface"}));
    }
    return std::nullopt;
  }
  // The exposition format's gauges are those of the summary: a day's or a month's bytes are
  // no gauge of now, and Prometheus keeps their history itself.
  if (FFormat == TTotalsFormat::Prometheus && *FKind != TTotalsKind::Summary) {
    return UsageError(Substitute(TrUtf8("CommandLine", "option '%1' does not go with '%2'"),
                                 {FFormatOption, FKindOption}));
  }
  return TCommandLine{TCommandLineAction::Totals,
                      "",
                      0,
                      {*FKind, FFormat.value_or(TTotalsFormat::Text), FInterface}};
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
  TTotalsOptions totals;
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
      return {TCommandLineAction::Help, HelpText(facts), 0, {}};
    }
    if (AbbreviatesLongOption(argument, "--version")) {
      return {TCommandLineAction::Version, "zelmora " + facts.Version + "\n", 0, {}};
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
    if (qtArguments == 0) continue;
    std::string problem;
    if (totals.Take(argument, argc, argv, i, problem)) {
      if (!problem.empty() && !error) error = UsageError(problem);
      continue;
    }
    if (error) continue;
    if (argument.size() > 1 && argument[0] == '-') {
      error = UsageError(Substitute(TrUtf8("CommandLine", "unrecognized option '%1'"), {argument}));
    } else {
      error = UsageError(Substitute(TrUtf8("CommandLine", "unexpected argument '%1'"), {argument}));
    }
  }
  if (error) return *error;
  if (std::optional<TCommandLine> report = totals.Result()) return *report;
  return {};
}

}  // namespace zelmora
