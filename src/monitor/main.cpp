// Zelmora - network traffic monitor. Program entry: the main sequence.
#include <malloc.h>

#include <cstdio>
#include <optional>

#include "monitor/Unit1.h"
#include "platform/CommandLine.h"
#include "platform/FileUtils.h"
#include "platform/Forms.h"
#include "platform/Language.h"
#include "platform/desktop/DisplaySession.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/TerminationSignals.h"
#include "sampling/ReportRun.h"

int main(int argc, char* argv[]) {
  using namespace zelmora;
  // The language first: the command line's answers speak it too.
  SetLanguage(ChooseLanguage(TLocaleVariables::OfThisProcess()));
  // The command line and the display come first, before anything is made or written: an
  // answer to --help needs no display, and a start without one ends with a line that says
  // why rather than in the toolkit's abort.
  const TProgramFacts facts{
      ZELMORA_VERSION,  // the project's version, from CMake
      SettingsFolder(ExtractFilePath(ExecutablePath()), TUserFolders::OfThisProcess()).Path};
  const TCommandLine commandLine = ReadCommandLine(argc, argv, facts);
  // A report needs no display and no other copy: it reads the files and the kernel's
  // counters, prints, and ends, never touching the single-instance marker.
  if (commandLine.Action == TCommandLineAction::Totals) return RunTotalsReport(commandLine.Totals);
  if (commandLine.Action != TCommandLineAction::Run) {
    std::fputs(commandLine.Text.c_str(),
               commandLine.Action == TCommandLineAction::UsageError ? stderr : stdout);
    return std::fflush(stdout) == 0 ? commandLine.ExitStatus : 1;
  }
  const TDisplayCheck display = CheckDisplay(argc, argv);  // the one probe of the displays
  if (display.Problem) {
    std::fprintf(stderr, "zelmora: %s\n", display.Problem->c_str());
    return 1;
  }
  // One malloc arena for the whole process, before the toolkit starts its X event reader
  // thread: a second arena, for that thread's few allocations and for the short thread that
  // measures the dialog face, would keep dirty pages of its own for good.
  mallopt(M_ARENA_MAX, 1);
  Application.Setup(argc, argv, display.QtPlatform);  // the toolkit sets itself up first
  Application.SetVersion("Zelmora", ZELMORA_VERSION);
  if (Unit1Initialization()) {  // another copy runs and was asked to come to the front
    Unit1Finalization();
    Application.Shutdown();
    return 0;
  }
  // GNOME's dark preference, before any window is made; the start waits for it at most 200 ms.
  Application.FollowDesktopColorScheme();
  Application.Initialize();
  Application.SetTitle("Zelmora");
  // A later start finds this copy by its title and asks it to come to the front. Only the
  // holder of the marker may take over the hand-over socket.
  std::optional<THandOverServer> handOver;
  if (MutexHandle->Valid()) {
    handOver.emplace("Zelmora",
                     [](const TActivation& activation) { Application.BringToFront(activation); });
  }
  // The end of the desktop session, a kill or a closed terminal close the window as the
  // user does, so that its geometry is saved on the way out.
  const TTerminationSignals endRequests([] { Application.CloseMainForm(); });
  Application.CreateForm(Form1);
  Application.Run();
  Application.DestroyForms();
  handOver.reset();
  Unit1Finalization();
  Application.Shutdown();
  return 0;
}
