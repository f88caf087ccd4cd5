// Zelmora - network traffic monitor. The monitor window's unit: the window class TForm1
// with its handlers, and the unit's globals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitor/UsageMonitor.h"
#include "platform/ExtCtrls.h"
#include "platform/FileUtils.h"
#include "platform/Forms.h"
#include "platform/IPHLPAPI.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "sampling/Statistics.h"
#include "trend/QuiloTrend.h"

namespace zelmora {

class TForm1;
class TInstanceMarker;

// One set per process, empty or 0 at start.
extern TForm1* Form1;
extern TStatArr Stats;
extern std::int64_t RateIn;    // bytes received by the selected interface in the last tick
extern std::int64_t RateOut;   // bytes sent by the selected interface in the last tick
extern std::int64_t TrendIn;   // RateIn div 100
extern std::int64_t TrendOut;  // RateOut div 100
extern std::int32_t
    ScaleDivisor;  // maps the trends onto the charts' 0..100; 0 until the first display tick
extern std::string ProgramDir;  // the executable's folder, with its trailing "/"
extern std::string SelectedConnection;
extern std::unique_ptr<TInstanceMarker> MutexHandle;  // the single-instance marker

// The value of [Graph] Verbindung that stands for no connection (Windows-1252): the
// settings' default, and what the file keeps in every language.
inline constexpr const char* kNoNetwork = "Kein Netzwerk ausgew\xE4hlt";
// What the combo box shows while no listed connection is chosen, in the user's language.
[[nodiscard]] std::string NoNetworkText();

// The window's view of the machine; tests hand in their own.
struct TForm1Environment {
  std::function<std::unique_ptr<TIfTableSource>()> IfTableSource = CreateIfTableSource;
  std::function<std::string()> ExecutablePath;  // empty: the running executable's path
  std::function<TUserFolders()> UserFolders = TUserFolders::OfThisProcess;
  TUsageEnvironment Usage;  // the usage totals' clock, system, notifications and dialog
};

// The one monitor window: the combo box of connections, the two rate labels and the two
// charts (traffic out above, traffic in below), a view menu and two 1000 ms timers.
class TForm1 : public TForm {
 public:
  explicit TForm1(TForm1Environment environment = {});
  ~TForm1() override;

  TQuiloTrend QuiloTrend7{this};  // traffic out
  TLabel Label5{this};            // scale label inside QuiloTrend7
  TComboBox ComboBox1{this};
  TLabel Label4{this};            // "Traffic out"
  TLabel Label3{this};            // "Traffic in"
  TQuiloTrend QuiloTrend8{this};  // traffic in
  TLabel Label6{this};            // scale label inside QuiloTrend8
  TTimer Timer1;                  // display
  TTimer Timer2;                  // sampling
  TPopupMenu PopupMenu1;
  TMenuItem& Linie1;
  TMenuItem& N3D1;
  TMenuItem& Balken1;
  TMenuItem& N1;      // a separator line
  TMenuItem& Usage1;  // opens the usage window

  void Timer8Timer();
  void LabelubertragungsgeschwindigkeitSetzen(std::int64_t rateIn, std::int64_t rateOut);
  void GridSpeedSetzen(std::int32_t kbps);
  const TSampleTick& Data2Grid(const TMIBIfArray& IfTable) { return FSampler.Data2Grid(IfTable); }
  const TSampleTick& InitGrid(const TMIBIfArray& IfTable) { return FSampler.InitGrid(IfTable); }
  const TSampleTick& CaptureMIBData(bool Initial) { return FSampler.CaptureMIBData(Initial); }
  void Ansichtin3D1Click();
  void AnsichtinBalken1Click();
  void AnsichtalsLinie1Click();
  void StyleTrendLesen();
  [[nodiscard]] std::string BitSZUMByteOderKByteUmrechnen(std::int64_t bytes) const;
  void ComboBox1Change();
  void ComboBox1TrafikWertLaden();
  // An interface appeared after start-up (it is listed already): when it is the stored
  // connection that start-up could not find, and the user chose none since, it becomes the
  // selection, as if the user had chosen it.
  void TakeUpNewConnection(const std::string& name);
  void FormCreate();
  void Timer2Timer();
  void FormResize();
  // Brings the running copy's window to the front; uses no data of the window.
  static void AnwendungVordergrund();
  void FormDestroy();

  // Opens the usage window for the chosen interface.
  void Usage1Click();
  // The list's entry that the combo box names (its own letter case); empty when none.
  [[nodiscard]] std::string ChosenConnection() const;
  // The usage totals, allowances and usage window; made by FormCreate.
  [[nodiscard]] TUsageMonitor* Usage() const noexcept { return FUsage.get(); }

  // The settings file: ProgramDir, then "Config/Config.ini"; for the installed copy, the
  // user's configuration folder, then "zelmora/Config.ini". Known once FormCreate has run.
  [[nodiscard]] std::string SettingsFileName() const;

 private:
  void LoadDescription();
  void ChooseView(TMenuItem& clicked, const char* value, TTrendStyle style);
  // Puts the rate display back on the first scale step.
  void SetFirstStep();
  // Tells the usage totals which connection the combo box names now.
  void HandOverConnection();
  // The chosen interface's totals in both charts' tooltips and descriptions, after the rates.
  void ShowTotals();

  TForm1Environment FEnvironment;
  std::string FSettingsFolder;     // with its trailing "/"
  std::string FAwaitedConnection;  // the stored connection not listed yet; empty: none
  std::unique_ptr<TIfTableSource> FIfTable;
  TTrafficSampler FSampler;
  std::unique_ptr<TUsageMonitor> FUsage;  // from FormCreate on
};

// The unit's initialization: the single-instance guard. True when another copy runs, which
// has then been asked to come to the front; the program ends.
[[nodiscard]] bool Unit1Initialization();
// The unit's finalization: gives up the marker and releases the globals.
void Unit1Finalization();

}  // namespace zelmora
