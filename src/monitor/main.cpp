// Zelmora - network traffic monitor. Program entry: the main sequence.
#include <optional>

#include "monitor/Unit1.h"
#include "platform/Forms.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

int main(int argc, char* argv[]) {
  using namespace zelmora;
  Application.Setup(argc, argv);                       // the toolkit sets itself up first
  Application.SetVersion("Zelmora", ZELMORA_VERSION);  // the project's version, from CMake
  if (Unit1Initialization()) {  // another copy runs and was asked to come to the front
    Unit1Finalization();
    Application.Shutdown();
    return 0;
  }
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
