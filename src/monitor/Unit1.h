// Zelmora - network traffic monitor. The monitor window's unit: the window class TForm1
// with its handlers, and the unit's globals.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/FileUtils.h"
#include "platform/Forms.h"
#include "platform/IPHLPAPI.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "sampling/Allowance.h"
#include "sampling/Statistics.h"
#include "sampling/UsageStore.h"
#include "trend/QuiloTrend.h"

namespace zelmora {

class TForm1;
class TInstanceMarker;
class TDesktopNotifier;
class TUsageForm;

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
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };  // the usage totals' clock
  // Which kernel counts: what the counters' readings in the totals file are paired by.
  std::function<TSystemIdentity()> SystemIdentity = [] { return ReadIdentity(); };
  // Shows a desktop notification (UTF-8 texts); never waits. Empty: the desktop's
  // notification service (Notifications.h), reached at the first notification.
  std::function<void(const std::string& summary, const std::string& body)> Notify;
  // Asks for texts in a modal dialog (Dialogs.h).
  std::function<bool(const std::string& caption, std::vector<TInputField>& fields,
                     const TInputValidator& validate, TForm* owner)>
      InputQuery = zelmora::InputQuery;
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
  TTimer Timer3;                  // saves the usage totals, once a minute
  TPopupMenu PopupMenu1;
  TMenuItem& Linie1;
  TMenuItem& N3D1;
  TMenuItem& Balken1;
  TMenuItem& N1;      // a separator line
  TMenuItem& Usage1;  // opens the usage window

  void Timer8Timer();
  void LabelubertragungsgeschwindigkeitSetzen(std::int64_t rateIn, std::int64_t rateOut);
  void GridSpeedSetzen(std::int32_t kbps);
  void Data2Grid(const TMIBIfArray& IfTable) { FSampler.Data2Grid(IfTable); }
  void InitGrid(const TMIBIfArray& IfTable) { FSampler.InitGrid(IfTable); }
  void CaptureMIBData(bool Initial) { FSampler.CaptureMIBData(Initial); }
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

  // Usage totals: written once a minute while they changed, and at the end.
  void Timer3Timer();
  // The chosen interface's totals in both charts' tooltips and descriptions, after the rates.
  void ShowTotals();
  // Opens the usage window for the chosen interface, where it was left.
  void Usage1Click();
  // Asks for the allowance of the interface the usage window shows and the billing day, and
  // writes them to the settings.
  void AllowanceClick();
  // The list's entry that the combo box names (its own letter case); empty when none.
  [[nodiscard]] std::string ChosenConnection() const;
  [[nodiscard]] TUsageStore* Usage() const noexcept { return FUsage.get(); }
  [[nodiscard]] TUsageForm* UsageForm() const noexcept { return FUsageForm.get(); }

  // The settings file: ProgramDir, then "Config/Config.ini"; for the installed copy, the
  // user's configuration folder, then "zelmora/Config.ini". Known once FormCreate has run.
  [[nodiscard]] std::string SettingsFileName() const;

 private:
  void LoadDescription();
  void ChooseView(TMenuItem& clicked, const char* value, TTrendStyle style);
  // Puts the rate display back on the first scale step.
  void SetFirstStep();
  // Shows the chosen interface's totals in the usage window, when it is open.
  void UpdateUsageForm();
  void WriteUsageFormPosition();
  void LoadTotals(const TSettingsFolder& folder);
  // Reads the billing day and the allowances from the settings.
  void LoadBilling();
  // Warns when the interface's use of its allowance reached a new level.
  void CheckAllowance(std::string_view name);

  TForm1Environment FEnvironment;
  std::string FSettingsFolder;     // with its trailing "/"
  std::string FAwaitedConnection;  // the stored connection not listed yet; empty: none
  std::unique_ptr<TIfTableSource> FIfTable;
  TTrafficSampler FSampler;
  std::unique_ptr<TUsageStore> FUsage;  // from FormCreate on
  TDate FToday;                         // the local date of the last sampling tick
  int FBillingDay = 1;                  // the first day of each billing period
  TAllowances FAllowances;
  std::unique_ptr<TUsageForm> FUsageForm;       // made when first opened
  std::unique_ptr<TDesktopNotifier> FNotifier;  // made at the first notification
};

// The unit's initialization: the single-instance guard. True when another copy runs, which
// has then been asked to come to the front; the program ends.
[[nodiscard]] bool Unit1Initialization();
// The unit's finalization: gives up the marker and releases the globals.
void Unit1Finalization();

// The program's icon, designed on a grid of kIconGrid x kIconGrid units: two stepped bar
// profiles, green above and blue below, on white. Every shape is a rectangle of the grid,
// so the icon scales to any size without mixing colours and writes out as vector graphics.
inline constexpr int kIconGrid = 32;
struct TIconShape {
  TRect Rect;  // grid units
  TColor Color;
};
// Back to front: the white field first.
[[nodiscard]] std::vector<TIconShape> IconShapes();
// The icon at size x size pixels; at 32 (the window's icon) a unit is a pixel. Every pixel
// takes the colour of the shape under its centre.
void DrawIcon(TBitmap& icon, int size = kIconGrid);
// Gives form the program's icon at the window icon's size, as every window of the program has.
void SetProgramIcon(TForm& form);

}  // namespace zelmora
