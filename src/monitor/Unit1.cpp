// Zelmora - network traffic monitor. The monitor window's handlers.
#include "monitor/Unit1.h"

#include <algorithm>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/FileWrite.h"
#include "platform/IniFiles.h"
#include "platform/Language.h"
#include "platform/SysUtils.h"
#include "platform/desktop/SingleInstance.h"

namespace zelmora {

TForm1* Form1 = nullptr;
TStatArr Stats;
std::int64_t RateIn = 0;
std::int64_t RateOut = 0;
std::int64_t TrendIn = 0;
std::int64_t TrendOut = 0;
std::int32_t ScaleDivisor = 0;
std::string ProgramDir;
std::string SelectedConnection;
std::unique_ptr<TInstanceMarker> MutexHandle;

namespace {

// The scale ladder: bits moved in the busier direction during one tick, up to and including
// Limit, choose the step. Each step's divisor maps its top rate to about 80 of the charts'
// 100 (8,000 bytes: 8000 div 100 div 1 = 80).
struct TScaleStep {
  std::int64_t Limit;
  const char* Name;
  std::int32_t Kbps;  // what GridSpeedSetzen is given; 0 for the first step, set directly
  std::int32_t Divisor;
};
constexpr TScaleStep kLadder[] = {
    {64'000, "64Kbps", 0, 1},
    {128'000, "128Kbps", 128, 2},
    {256'000, "256Kbps", 256, 4},
    {768'000, "768Kbps", 768, 12},
    {1'500'000, "1,5Mbps", 1500, 24},
    {10'000'000, "10Mbps", 10000, 156},
    {100'000'000, "100Mbps", 100000, 1562},
    // Gigabit links: the same 80-of-100 rule (125,000,000 bytes: 1,250,000 div 15625 = 80).
    {1'000'000'000, "1Gbps", 1'000'000, 15625},
    {10'000'000'000, "10Gbps", 10'000'000, 156250},
    {INT64_MAX, "100Gbps", 100'000'000, 1562500},
};

// A trend on the current scale as the charts take it. They store anything above their 100 as
// 100, so a quotient beyond 32 bits (only a rate far above any step can give one) is handed
// over as the largest value they accept.
[[nodiscard]] std::int32_t ChartValue(std::int64_t trend, std::int32_t divisor) noexcept {
  return static_cast<std::int32_t>(std::min<std::int64_t>(trend / divisor, INT32_MAX));
}

}  // namespace

TForm1::TForm1(TForm1Environment environment)
    : Linie1(PopupMenu1.Add(Tr("MonitorWindow", "Line"))),
      N3D1(PopupMenu1.Add(Tr("MonitorWindow", "3D"))),
      Balken1(PopupMenu1.Add(Tr("MonitorWindow", "Bars"))),
      N1(PopupMenu1.Add("-")),
      Usage1(PopupMenu1.Add(Tr("MonitorWindow", "Usage"))),
      FEnvironment(std::move(environment)),
      FIfTable(FEnvironment.IfTableSource()),
      FSampler(*FIfTable, ComboBox1, Timer2, {Stats, RateIn, RateOut, TrendIn, TrendOut}) {
  LoadDescription();
  Fire(OnCreate);
}

TForm1::~TForm1() = default;

std::string NoNetworkText() { return Tr("MonitorWindow", "No network selected"); }

std::string TForm1::SettingsFileName() const {
  // No folder, no file: never one relative to wherever the program was started.
  return SettingsFileIn(FSettingsFolder);
}

// ---------------------------------------------------------------------------------------
// Rate display

void TForm1::Timer8Timer() {
  // The ladder runs first on every tick, so ScaleDivisor is never 0 below.
  LabelubertragungsgeschwindigkeitSetzen(RateIn, RateOut);
  QuiloTrend7.AddValue(ChartValue(TrendOut, ScaleDivisor));
  QuiloTrend8.AddValue(ChartValue(TrendIn, ScaleDivisor));
  // Two blanks between the name and the rate, as the window has always shown them.
  Label4.SetCaption(Tr("MonitorWindow", "Traffic out  ") + BitSZUMByteOderKByteUmrechnen(RateOut));
  Label3.SetCaption(Tr("MonitorWindow", "Traffic in  ") + BitSZUMByteOderKByteUmrechnen(RateIn));
  ShowTotals();
}

void TForm1::LabelubertragungsgeschwindigkeitSetzen(std::int64_t rateIn, std::int64_t rateOut) {
  const std::int64_t larger = std::max(rateIn, rateOut);
  std::int64_t bits = 0;
  // Only a rate beyond 2^60 bytes per tick overflows: far above the top step's bound (or,
  // negative, below the first step's).
  if (__builtin_mul_overflow(larger, 8, &bits)) bits = larger < 0 ? INT64_MIN : INT64_MAX;
  const TScaleStep& step =
      *std::find_if(std::begin(kLadder), std::end(kLadder),
                    [bits](const TScaleStep& candidate) { return bits <= candidate.Limit; });
  if (ScaleDivisor != step.Divisor) {
    Label5.SetCaption(step.Name);
    if (step.Kbps == 0) {
      ScaleDivisor = 1;
    } else {
      GridSpeedSetzen(step.Kbps);
    }
  }
  Label6.SetCaption(Label5.Caption());
}

void TForm1::GridSpeedSetzen(std::int32_t kbps) {
  for (const TScaleStep& step : kLadder) {
    if (step.Kbps != 0 && step.Kbps == kbps) ScaleDivisor = step.Divisor;
  }
}

std::string TForm1::BitSZUMByteOderKByteUmrechnen(std::int64_t bytes) const {
  // 1024 itself reads "1 KB/s".
  if (bytes < 1024) return IntToStr(bytes) + " Byte/s";
  if (bytes <= 1'048'576) return IntToStr(bytes / 1024) + " KB/s";
  return IntToStr(bytes / 1'048'576) + " MB/s";
}

// ---------------------------------------------------------------------------------------
// Settings and selections

void TForm1::StyleTrendLesen() {
  const TIniFile ini(SettingsFileName());
  const std::string style = ini.ReadString("Graph", "Style", "3D");
  // Exact comparisons: "linie" is no known style and changes nothing.
  if (style == "3D") {
    QuiloTrend7.SetStyle(TTrendStyle::ts3D);
    QuiloTrend8.SetStyle(TTrendStyle::ts3D);
    N3D1.SetChecked(true);
  } else if (style == "Linie") {
    QuiloTrend7.SetStyle(TTrendStyle::tsFilled);
    QuiloTrend8.SetStyle(TTrendStyle::tsFilled);
    Linie1.SetChecked(true);
  } else if (style == "Balken") {
    QuiloTrend7.SetStyle(TTrendStyle::tsBar);
    QuiloTrend8.SetStyle(TTrendStyle::tsBar);
    Balken1.SetChecked(true);
  }
}

void TForm1::ChooseView(TMenuItem& clicked, const char* value, TTrendStyle style) {
  {
    TIniFile ini(SettingsFileName());
    N3D1.SetChecked(&clicked == &N3D1);
    Balken1.SetChecked(&clicked == &Balken1);
    Linie1.SetChecked(&clicked == &Linie1);
    ini.WriteString("Graph", "Style", value);
  }
  // Only after the write went through: a failed write leaves the charts as they were.
  QuiloTrend7.SetStyle(style);
  QuiloTrend8.SetStyle(style);
}

void TForm1::Ansichtin3D1Click() { ChooseView(N3D1, "3D", TTrendStyle::ts3D); }
void TForm1::AnsichtinBalken1Click() { ChooseView(Balken1, "Balken", TTrendStyle::tsBar); }
// "Linie" is the filled band, not the bare line.
void TForm1::AnsichtalsLinie1Click() { ChooseView(Linie1, "Linie", TTrendStyle::tsFilled); }

void TForm1::ComboBox1Change() {
  TIniFile ini(SettingsFileName());
  const std::string text = ComboBox1.Text();
  if (ComboBox1.Items().IndexOf(text) == -1) {
    // No entry: the edit is undone at once and nothing is written.
    ComboBox1.SetText(SelectedConnection);
    ComboBox1.SetHint(SelectedConnection);
    return;
  }
  ini.WriteString("Graph", "Verbindung", ComboBox1.Text());
  FAwaitedConnection.clear();  // the user's own choice goes before the stored one
  SelectedConnection = ComboBox1.Text();
  ComboBox1.SetHint(SelectedConnection);
  // A new connection starts on the first scale step, also when the same one is picked again.
  SetFirstStep();
  HandOverConnection();
}

void TForm1::SetFirstStep() {
  Label5.SetCaption("64Kbps");
  Label6.SetCaption("64Kbps");
  ScaleDivisor = 1;
}

void TForm1::ComboBox1TrafikWertLaden() {
  std::string stored;
  {
    const TIniFile ini(SettingsFileName());
    stored = ini.ReadString("Graph", "Verbindung", kNoNetwork);
  }
  // The entry of that exact name, else one in another letter case (interface names are
  // case-sensitive, but a setting written by hand may differ in case only). The stored
  // "no network" stays the file's value; the box shows it in the user's language.
  const bool listed = ComboBox1.Items().IndexOfExactFirst(stored) != -1;
  SelectedConnection = listed ? stored : NoNetworkText();
  ComboBox1.SetText(SelectedConnection);
  ComboBox1.SetHint(SelectedConnection);
  // A connection that is not there yet (a VPN that connects after login) is taken when it
  // appears.
  if (!listed && stored != kNoNetwork) FAwaitedConnection = stored;
  HandOverConnection();
}

void TForm1::HandOverConnection() {
  if (FUsage != nullptr) FUsage->SetConnection(ChosenConnection());
}

void TForm1::TakeUpNewConnection(const std::string& name) {
  if (FAwaitedConnection.empty() || !AnsiSameText(name, FAwaitedConnection)) return;
  // The settings hold it already: nothing is written.
  SelectedConnection = std::exchange(FAwaitedConnection, {});
  ComboBox1.SetText(SelectedConnection);
  ComboBox1.SetHint(SelectedConnection);
  SetFirstStep();
  HandOverConnection();
}

// ---------------------------------------------------------------------------------------
// Layout

void TForm1::FormResize() {
  const int width = Width() - kFrameWidth;
  QuiloTrend8.SetWidth(width);
  QuiloTrend7.SetWidth(width);
  Label3.SetWidth(width);
  Label4.SetWidth(width);
  ComboBox1.SetWidth(width);
  // One entry for every full 7 pixels of chart.
  QuiloTrend8.SetDivisions(QuiloTrend8.Width() / 7);
  QuiloTrend7.SetDivisions(QuiloTrend8.Width() / 7);
}

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

void TForm1::FormCreate() {
  const std::string executable =
      FEnvironment.ExecutablePath ? FEnvironment.ExecutablePath() : ExecutablePath();
  ProgramDir = ExtractFilePath(executable);
  const TUserFolders user = FEnvironment.UserFolders();
  const TSettingsFolder settings = SettingsFolder(ProgramDir, user);
  FSettingsFolder = settings.Path;
  // A folder that cannot be made, or that root may not make (in another user's home folder),
  // shows at the first write of the settings: the error box names the file.
  (void)MakeFolders(FSettingsFolder, settings.Mode);
  FUsage =
      std::make_unique<TUsageMonitor>(SettingsFileName(), TotalsFolder(ProgramDir, user),
                                      FEnvironment.Usage, [this] { return FSampler.Counters(); });
  FUsage->Tick(CaptureMIBData(true));
  // The first readings of this run, and what was caught up with them, at once: a kill -9 or
  // a power cut before the minute's write leaves the next start readings to go by.
  FUsage->Save();
  StyleTrendLesen();
  ComboBox1TrafikWertLaden();
  const TIniFile ini(SettingsFileName());
  SetWidth(ini.ReadInteger("Trafic", "Breite", 169));  // at least 169: the constraints
  // Centred on the primary display by default, wherever it stands on the desktop;
  // truncating divisions, so -201 / 2 is -100. A stored position is used as it stands, even
  // off every display.
  SetLeft(ini.ReadInteger("Trafic", "VLinks", Screen.Left() + (Screen.Width() - Width()) / 2));
  SetTop(ini.ReadInteger("Trafic", "VOben", Screen.Top() + (Screen.Height() - Height()) / 2));
}

void TForm1::FormDestroy() {
  // The totals first: they raise nothing, and a settings write that fails ends the handler.
  if (FUsage != nullptr) FUsage->Save();
  {
    TIniFile ini(SettingsFileName());
    ini.WriteInteger("Trafic", "Breite", Width());
    ini.WriteInteger("Trafic", "VLinks", Left());
    ini.WriteInteger("Trafic", "VOben", Top());
  }
  if (FUsage != nullptr) FUsage->Close();
}

// ---------------------------------------------------------------------------------------
// Sampling and usage

void TForm1::Timer2Timer() {
  const TSampleTick& tick = FSampler.Timer2Timer();
  if (FUsage != nullptr) FUsage->Tick(tick);
  // Each handled as a handler of its own: one that fails leaves the others to their turn.
  for (const std::size_t row : tick.Appeared) {
    Dispatch([&] { TakeUpNewConnection(tick.Table[row].Name); });
  }
}

std::string TForm1::ChosenConnection() const {
  const int k = ComboBox1.Items().IndexOf(ComboBox1.Text());
  return k >= 0 ? ComboBox1.Items()[k] : std::string();
}

void TForm1::ShowTotals() {
  // The display tick hands the connection on as well: the combo box's text may have been set
  // by other means than the handlers above.
  HandOverConnection();
  const TChartTotals totals = FUsage != nullptr ? FUsage->ChartTotals() : TChartTotals{};
  QuiloTrend7.SetHint(Label4.Caption() + totals.OutHint);
  QuiloTrend7.SetDescriptionTail(totals.OutTail);
  QuiloTrend8.SetHint(Label3.Caption() + totals.InHint);
  QuiloTrend8.SetDescriptionTail(totals.InTail);
}

void TForm1::Usage1Click() {
  if (FUsage == nullptr) return;
  HandOverConnection();
  FUsage->ShowWindow({Left(), Top(), Left() + Width(), Top() + Height()});
}

void TForm1::AnwendungVordergrund() {
  // No running copy answering is no error: the second start ends all the same.
  (void)RequestHandOver("Zelmora");
}

bool Unit1Initialization() {
  MutexHandle = std::make_unique<TInstanceMarker>(TInstanceMarker::Create("Programmname"));
  if (!MutexHandle->AlreadyExists()) return false;
  TForm1::AnwendungVordergrund();
  return true;
}

void Unit1Finalization() {
  if (MutexHandle != nullptr) MutexHandle->Close();
  MutexHandle.reset();
  SelectedConnection.clear();
  ProgramDir.clear();
  Stats.clear();
  Stats.shrink_to_fit();
}

}  // namespace zelmora
