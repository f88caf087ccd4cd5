// Zelmora - network traffic monitor. Tests of the command line as the program reads it before
// the toolkit starts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace zelmora {
namespace {

// Runs tables of argument lists through ReadCommandLine and compares the action, exit status and
// text that come back, so no process and no window is needed. Read puts the program's name in
// front and passes these facts; Line names the failing case, and Unrecognized builds the full
// error text from the message in a table row. The expected texts repeat the version and the
// settings folder given here, so a change to either has to be made in the tables too. The folder
// ends in a slash because the help text is expected to show it joined directly to Config.ini.
const TProgramFacts kFacts{"1.2.1.1", "/home/user/.config/zelmora/"};

// Taken by value because the program's name is inserted at the front, as argv[0]; an empty list
// therefore still gives a count of 1. Unlike the argv of main, the array has no null pointer after
// the last entry, so the reader has to stop at the count.
TCommandLine Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "zelmora");
  return ReadCommandLine(static_cast<int>(arguments.size()), arguments.data(), kFacts);
}

// Arguments are joined with plain spaces and no quotes. This is for failure messages, where the
// case has to be recognizable rather than fit to paste into a shell.
std::string Line(const std::vector<const char*>& arguments) {
  std::string line = "zelmora";
  for (const char* argument : arguments) line += std::string(" ") + argument;
  return line;
}

// Wraps any usage error, not just an unrecognized option: "unexpected argument 'eth0'" becomes
// "zelmora: unexpected argument 'eth0' (try 'zelmora --help' for more information)" and a newline.
// The newline is part of the expected text.
std::string Unrecognized(const std::string& what) {
  return "zelmora: " + what + " (try 'zelmora --help' for more information)\n";
}

TEST(CommandLineTest, AnswersHelpAndVersionFirstAndRefusesWhatItDoesNotKnow) {
  using enum TCommandLineAction;
  struct TCase {
    std::vector<const char*> Arguments;
    TCommandLineAction Action;
    int ExitStatus;
    std::string Text;  // for help, only its first line
  };
  const std::string usage = "Usage: zelmora [OPTION] [QT-OPTION]...";
  // Rows that look alike differ in who owns an argument. In "-qwindowtitle --help" the second word
  // is the title, so the program runs; after a bare "--" the same word is a stray argument and an
  // error. "--" with nothing behind it is accepted.
  const TCase cases[] = {
      {{}, Run, 0, ""},
      {{"--help"}, Help, 0, usage},
      {{"--h"}, Help, 0, usage},  // GNU: any unambiguous abbreviation
      {{"--hel"}, Help, 0, usage},
      {{"--version"}, Version, 0, "zelmora 1.2.1.1\n"},
      {{"--vers"}, Version, 0, "zelmora 1.2.1.1\n"},
      // Help and version before errors, wherever they stand; the first of them wins.
      {{"--no-such-option", "--help"}, Help, 0, usage},
      {{"stray", "--version"}, Version, 0, "zelmora 1.2.1.1\n"},
      {{"--version", "--help"}, Version, 0, "zelmora 1.2.1.1\n"},
      {{"--help", "--version"}, Help, 0, usage},
      // Errors: one line naming the first offender, exit status 2.
      {{"--no-such-option"}, UsageError, 2, Unrecognized("unrecognized option '--no-such-option'")},
      {{"-x"}, UsageError, 2, Unrecognized("unrecognized option '-x'")},
      {{"--help=all"}, UsageError, 2, Unrecognized("unrecognized option '--help=all'")},
      {{"--"}, Run, 0, ""},
      {{"eth0"}, UsageError, 2, Unrecognized("unexpected argument 'eth0'")},
      {{"-"}, UsageError, 2, Unrecognized("unexpected argument '-'")},
      {{"--", "--help"}, UsageError, 2, Unrecognized("unexpected argument '--help'")},
      {{"-a", "-b"}, UsageError, 2, Unrecognized("unrecognized option '-a'")},
      {{"-platform"}, UsageError, 2, Unrecognized("option '-platform' requires an argument")},
      {{"-reverse", "--session"},
       UsageError,
       2,
       Unrecognized("option '--session' requires an argument")},
      // Qt's options with their arguments pass; an argument of one is no option of ours.
      {{"-platform", "xcb", "-style=Fusion", "-reverse"}, Run, 0, ""},
      {{"--platform", "wayland:nowindowdecoration", "--display", ":1"}, Run, 0, ""},
      {{"-qwindowtitle", "--help"}, Run, 0, ""},
      {{"-session", "10d2f3_1", "-name", "zelmora"}, Run, 0, ""},
      {{"-style", "--no-such-option"}, Run, 0, ""},
  };
  for (const TCase& c : cases) {
    const TCommandLine result = Read(c.Arguments);
    SCOPED_TRACE(Line(c.Arguments));
    EXPECT_EQ(result.Action, c.Action);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    if (c.Action == Help) {
      // Compares up to the first newline, so the help's body can change without touching this
      // table. Were there no newline, find would give npos and substr the whole text.
      EXPECT_EQ(result.Text.substr(0, result.Text.find('\n')), c.Text);
    } else {
      EXPECT_EQ(result.Text, c.Text);
    }
  }
}

// The usage reports' options: which report, in which format, for which interface; and the
// combinations that do not go, each refused as any other bad command line is.
TEST(CommandLineTest, ReadsTheReportsOptionsAndRefusesWhatDoesNotGoTogether) {
  using enum TTotalsKind;
  using enum TTotalsFormat;
  struct TRequestCase {
    std::vector<const char*> Arguments;
    TTotalsKind Kind;
    TTotalsFormat Format;
    const char* Interface;  // nullptr: every interface
  };
  // Order does not matter: "--json" may come before the "--totals" it depends on, so that
  // dependency can be judged only once all arguments are read. Repeating an option with the same
  // value is accepted, as in the row that gives lo twice.
  const TRequestCase requests[] = {
      {{"--totals"}, Summary, Text, nullptr},
      {{"--totals=days"}, Days, Text, nullptr},
      {{"--totals=months", "--json"}, Months, Json, nullptr},
      {{"--json", "--totals=days"}, Days, Json, nullptr},
      {{"--tot", "--pro"}, Summary, Prometheus, nullptr},  // abbreviated, as GNU reads them
      {{"--totals", "--interface=wlp2s0"}, Summary, Text, "wlp2s0"},
      {{"--interface", "eth0", "--totals"}, Summary, Text, "eth0"},
      {{"--totals", "--int=lo", "--interface=lo", "--totals"}, Summary, Text, "lo"},
      {{"--totals", "-platform", "xcb"}, Summary, Text, nullptr},  // Qt's, for the window
  };
  for (const TRequestCase& c : requests) {
    const TCommandLine result = Read(c.Arguments);
    SCOPED_TRACE(Line(c.Arguments));
    EXPECT_EQ(result.Action, TCommandLineAction::Totals);
    EXPECT_EQ(result.ExitStatus, 0);
    // A request carries no text; what is checked here is the parsed choice, not a report.
    EXPECT_EQ(result.Text, "");
    EXPECT_EQ(result.Totals.Kind, c.Kind);
    EXPECT_EQ(result.Totals.Format, c.Format);
    // The marker stands in for an absent interface on both sides, so that "none given" and a given
    // name compare as strings. An empty name would not pass for an absent one.
    EXPECT_EQ(result.Totals.Interface.value_or("(every one)"),
              c.Interface != nullptr ? c.Interface : "(every one)");
  }
  struct TErrorCase {
    std::vector<const char*> Arguments;
    // The message without the program's name and the hint, which Unrecognized adds.
    const char* Error;
  };
  // The messages quote an abbreviation as it was typed, hence '--prom' in one row. An empty value
  // is not a missing one: "--interface=" and a final "--interface" get different messages, and
  // "--totals=" is refused although "--totals" is fine.
  const TErrorCase errors[] = {
      {{"--json"}, "option '--json' needs --totals"},
      {{"--prometheus"}, "option '--prometheus' needs --totals"},
      {{"--interface=lo"}, "option '--interface' needs --totals"},
      {{"--totals", "--json", "--prometheus"},
       "options '--json' and '--prometheus' do not go together"},
      {{"--totals=days", "--prometheus"}, "option '--prometheus' does not go with '--totals=days'"},
      {{"--prom", "--totals=months"}, "option '--prom' does not go with '--totals=months'"},
      {{"--totals", "--totals=days"}, "options '--totals' and '--totals=days' do not go together"},
      {{"--totals=weeks"}, "invalid argument 'weeks' for '--totals' (days or months)"},
      {{"--totals="}, "invalid argument '' for '--totals' (days or months)"},
      {{"--totals", "--interface"}, "option '--interface' requires an argument"},
      {{"--totals", "--interface="}, "option '--interface' requires an interface's name"},
      {{"--totals", "--interface=a", "--interface=b"}, "option '--interface' names two interfaces"},
      {{"--totals", "--json=yes"}, "option '--json' doesn't allow an argument"},
      {{"--totals", "eth0"}, "unexpected argument 'eth0'"},
      {{"--totals", "--totalsx"}, "unrecognized option '--totalsx'"},
  };
  for (const TErrorCase& c : errors) {
    const TCommandLine result = Read(c.Arguments);
    SCOPED_TRACE(Line(c.Arguments));
    EXPECT_EQ(result.Action, TCommandLineAction::UsageError);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_EQ(result.Text, Unrecognized(c.Error));
  }
  // Help and version still answer first.
  EXPECT_EQ(Read({"--totals", "--prometheus", "--json", "--help"}).Action,
            TCommandLineAction::Help);
  // "--json" without "--totals" would be an error by itself, so this shows that version is
  // answered before the combinations are judged.
  EXPECT_EQ(Read({"--json", "--version"}).Action, TCommandLineAction::Version);
}

// Every option that Qt 6 documents for QGuiApplication, QApplication and its X11 plugin, with
// a value where it takes one: none of them is refused, with one dash or two.
TEST(CommandLineTest, QtsDocumentedOptionsPassOnToQt) {
  struct TCase {
    const char* Option;
    const char* Value;  // nullptr: takes none
  };
  const TCase cases[] = {
      {"platform", "offscreen"},
      {"platformpluginpath", "/opt/qt"},
      {"platformtheme", "gtk3"},
      {"plugin", "evdevtouch"},
      {"qmljsdebugger", "port:1234"},
      {"qwindowgeometry", "90x90"},
      {"qwindowicon", "zelmora"},
      {"qwindowtitle", "Zelmora"},
      {"reverse", nullptr},
      {"session", "10d2f3_1"},
      {"style", "Fusion"},
      {"stylesheet", "a.qss"},
      {"widgetcount", nullptr},
      {"display", ":1"},
      {"geometry", "90x90+0+0"},
      {"name", "zelmora"},
      {"title", "Zelmora"},
      {"icon", "zelmora"},
      {"visual", "0x21"},
      {"nograb", nullptr},
      {"dograb", nullptr},
      {"testability", nullptr},
  };
  for (const TCase& c : cases) {
    for (const std::string dashes : {"-", "--"}) {
      const std::string option = dashes + c.Option;
      // Holds a pointer into option, which therefore has to be a named string that outlives the
      // calls below, not a temporary.
      std::vector<const char*> arguments{option.c_str()};
      if (c.Value != nullptr) arguments.push_back(c.Value);
      SCOPED_TRACE(Line(arguments));
      // Run also proves that the value was taken along with its option: left over, "offscreen"
      // after "-platform" would be an unexpected argument.
      EXPECT_EQ(Read(arguments).Action, TCommandLineAction::Run);
      // The result is the number of further arguments the option takes: 1 when its value follows
      // separately, otherwise 0.
      EXPECT_EQ(QtOptionArguments(option), c.Value != nullptr ? 1 : 0);
    }
  }
  // The "=value" forms that Qt reads, and only those.
  EXPECT_EQ(QtOptionArguments("-style=Fusion"), 0);
  EXPECT_EQ(QtOptionArguments("-stylesheet=a.qss"), 0);
  EXPECT_EQ(QtOptionArguments("-qmljsdebugger=port:1234"), 0);
  // -1 means that the word is not one of Qt's options. Names have to match whole, so neither
  // "-platforms" nor a third dash passes, and "=value" counts just for the options that read it.
  EXPECT_EQ(QtOptionArguments("-platform=xcb"), -1);
  EXPECT_EQ(QtOptionArguments("-platforms"), -1);
  EXPECT_EQ(QtOptionArguments("---platform"), -1);
}

TEST(CommandLineTest, TheHelpNamesTheOptionsAndWhereTheFilesAreWithinEightyColumns) {
  const std::string help = Read({"--help"}).Text;
  // The space after "--totals" makes that part match the plain form, which "--totals=days" would
  // otherwise satisfy.
  for (const char* part :
       {"--help", "--version", "-platform", "$XDG_CONFIG_HOME/zelmora/", "~/.config/zelmora/",
        "$XDG_STATE_HOME/zelmora/", "~/.local/state/zelmora/", "Config/", "usage totals",
        "This copy keeps its settings in /home/user/.config/zelmora/Config.ini\n", "man zelmora",
        "--totals ", "--totals=days", "--totals=months", "--interface=NAME", "--json",
        "--prometheus"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  ASSERT_EQ(help.back(), '\n');
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // getline drops the newline, so this is the length of the visible line, counted in bytes. The
    // sentence with the settings folder takes 69 of the 80 with the path in kFacts; a much longer
    // path there would fail this check.
    EXPECT_LE(line.size(), 80U) << line;
  }
  // A copy that cannot name its settings folder leaves the line out.
  const char* argv[] = {"zelmora", "--help"};
  // Calls the reader directly because Read always passes kFacts, and this case needs an empty
  // folder.
  EXPECT_EQ(ReadCommandLine(2, argv, {"1.2.1.1", ""}).Text.find("This copy"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
