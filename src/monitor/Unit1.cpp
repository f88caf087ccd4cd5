// Zelmora - network traffic monitor. The monitor window's handlers.
#include "monitor/Unit1.h"

#include <algorithm>
#include <utility>

#include "monitor/UsageWindow.h"
#include "platform/Dispatch.h"
#include "platform/FileWrite.h"
#include "platform/IniFiles.h"
#include "platform/Language.h"
#include "platform/SysUtils.h"
#include "platform/desktop/Notifications.h"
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
  FSampler.OnNewInterface = [this](const std::string& name) { TakeUpNewConnection(name); };
  FSampler.OnCounted = [this](std::string_view name, std::uint64_t in, std::uint64_t out) {
    if (FUsage == nullptr) return;
    FUsage->Totals().Add(name, FToday, in, out);
    CheckAllowance(name);
  };
  FSampler.OnFirstSight = [this](const TInterfaceCounters& seen,
                                 const std::vector<TInterfaceCounters>& table) {
    if (FUsage == nullptr) return;
    FUsage->CatchUp(seen, table, FToday);
    CheckAllowance(seen.Name);
  };
  LoadDescription();
  Fire(OnCreate);
}

TForm1::~TForm1() = default;

std::string NoNetworkText() { return Tr("MonitorWindow", "No network selected"); }

std::string TForm1::SettingsFileName() const {
  // No folder, no file: never one relative to wherever the program was started.
  return FSettingsFolder.empty() ? "" : FSettingsFolder + "Config.ini";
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
  UpdateUsageForm();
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
}

void TForm1::TakeUpNewConnection(const std::string& name) {
  if (FAwaitedConnection.empty() || !AnsiSameText(name, FAwaitedConnection)) return;
  // The settings hold it already: nothing is written.
  SelectedConnection = std::exchange(FAwaitedConnection, {});
  ComboBox1.SetText(SelectedConnection);
  ComboBox1.SetHint(SelectedConnection);
  SetFirstStep();
  UpdateUsageForm();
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
  LoadBilling();
  LoadTotals(TotalsFolder(ProgramDir, user));
  CaptureMIBData(true);
  // The first readings of this run, and what was caught up with them, at once: a kill -9 or
  // a power cut before the minute's write leaves the next start readings to go by.
  FUsage->Save(FEnvironment.Now());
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
  if (FUsage != nullptr) FUsage->Save(FEnvironment.Now());
  TIniFile ini(SettingsFileName());
  ini.WriteInteger("Trafic", "Breite", Width());
  ini.WriteInteger("Trafic", "VLinks", Left());
  ini.WriteInteger("Trafic", "VOben", Top());
  if (FUsageForm != nullptr && FUsageForm->Showing()) WriteUsageFormPosition();
}

// ---------------------------------------------------------------------------------------
// Usage totals

void TForm1::LoadTotals(const TSettingsFolder& folder) {
  // A folder that cannot be made shows at the first write, in the tooltip.
  (void)MakeFolders(folder.Path, folder.Mode);
  FUsage = std::make_unique<TUsageStore>(folder.Path, folder.Mode);
  const std::time_t now = FEnvironment.Now();
  FToday = LocalDate(now);
  FUsage->Load(now, FEnvironment.SystemIdentity());
  FUsage->Counters = [this] { return FSampler.Counters(); };
}

void TForm1::LoadBilling() {
  const TIniFile ini(SettingsFileName());
  FBillingDay = ReadBillingDay(ini);
  FAllowances = TAllowances::Read(ini);
}

void TForm1::CheckAllowance(std::string_view name) {
  // Most users set no allowance: then a tick's bytes cost no lookup here.
  if (FAllowances.Empty() || FUsage == nullptr) return;
  const auto notice =
      zelmora::CheckAllowance(FUsage->Totals(), FAllowances, name, FToday, FBillingDay);
  if (!notice) return;
  if (FEnvironment.Notify) {
    FEnvironment.Notify(NoticeSummary(*notice), NoticeBody(*notice));
    return;
  }
  if (FNotifier == nullptr) FNotifier = std::make_unique<TDesktopNotifier>();
  FNotifier->Notify(NoticeSummary(*notice), NoticeBody(*notice));
}

void TForm1::Timer2Timer() {
  // One date for all of a tick's bytes, however many interfaces it measures.
  FToday = LocalDate(FEnvironment.Now());
  FSampler.Timer2Timer();
}

void TForm1::Timer3Timer() {
  if (FUsage != nullptr) FUsage->Save(FEnvironment.Now());
  UpdateUsageForm();
}

std::string TForm1::ChosenConnection() const {
  const int k = ComboBox1.Items().IndexOf(ComboBox1.Text());
  return k >= 0 ? ComboBox1.Items()[k] : std::string();
}

void TForm1::ShowTotals() {
  const std::string name = ChosenConnection();
  const bool withTotals = FUsage != nullptr && !name.empty();
  // The figures both charts show, each its own direction of them.
  TUsage today;
  TUsage period;
  TUsage sinceStart;
  std::string allowanceLine;
  if (withTotals) {
    const TUsageTotals& totals = FUsage->Totals();
    today = totals.Day(name, FToday);
    period = totals.Period(name, BillingPeriod(FToday, FBillingDay));
    sinceStart = totals.SinceStart(name);
    if (const auto allowance = FAllowances.Of(name)) {
      allowanceLine = AllowanceLine(InPlusOut(period), *allowance);
    }
  }
  const auto show = [&](TQuiloTrend& chart, const TLabel& rate, bool out) {
    const auto bytes = [out](const TUsage& usage) {
      return FormatAmount(out ? usage.Out : usage.In);
    };
    std::string hint = rate.Caption();
    std::string tail;
    if (withTotals) {
      const std::string day = Tr("MonitorWindow", "Today") + " " + bytes(today);
      const std::string month = (FBillingDay == 1 ? Tr("MonitorWindow", "This month")
                                                  : Tr("MonitorWindow", "This period")) +
                                " " + bytes(period);
      const std::string start = Tr("MonitorWindow", "Since start") + " " + bytes(sinceStart);
      hint += "\n" + day + "\n" + month + "\n" + start;
      tail = day + ", " + month + ", " + start;
      if (!allowanceLine.empty()) {
        hint += "\n" + allowanceLine;
        tail += ", " + allowanceLine;
      }
    }
    if (FUsage != nullptr && !FUsage->NotSavedReason().empty()) {
      hint += "\n" + Utf8ToAnsi(FUsage->NotSavedReason());  // a file name is UTF-8
    }
    chart.SetHint(hint);
    chart.SetDescriptionTail(tail);
  };
  show(QuiloTrend7, Label4, true);
  show(QuiloTrend8, Label3, false);
}

void TForm1::Usage1Click() {
  if (FUsageForm == nullptr) {
    FUsageForm = std::make_unique<TUsageForm>();
    FUsageForm->OnClose = [this] { WriteUsageFormPosition(); };
    FUsageForm->Allowance1.OnClick = [this] { AllowanceClick(); };
  }
  if (!FUsageForm->Showing()) {
    // Beside the monitor window by default: to its right, or to its left where the display
    // ends.
    int left = Left() + Width();
    if (left + FUsageForm->Width() > Screen.Width()) left = Left() - FUsageForm->Width();
    const TIniFile ini(SettingsFileName());
    left = ini.ReadInteger("Verbrauch", "VLinks", left);
    const int top = ini.ReadInteger("Verbrauch", "VOben", Top());
    FUsageForm->SetBounds(left, top, FUsageForm->Width(), FUsageForm->Height());
  }
  UpdateUsageForm();
  FUsageForm->Show();
  FUsageForm->BringToFront();
}

namespace {

// The texts the allowance dialog takes: an allowance in GB, or none (empty, or 0), and a
// billing day.
std::string AllowanceDialogError(const std::vector<std::string>& values) {
  const std::string_view allowance = TrimView(values.at(0));
  if (!allowance.empty() && !ParseAllowance(allowance) &&
      allowance.find_first_not_of("0.,") != std::string_view::npos) {
    return Tr("AllowanceDialog",
              "The allowance is a number of GB, such as 50 or 7.5; empty or 0 for none.");
  }
  const std::optional<std::int32_t> day = ParseIniInteger(TrimView(values.at(1)));
  if (!day || *day < kFirstBillingDay || *day > kLastBillingDay) {
    return Tr("AllowanceDialog", "The billing day is a day of the month from 1 to 28.");
  }
  return {};
}

}  // namespace

void TForm1::AllowanceClick() {
  const std::string name = ChosenConnection();
  const std::optional<std::uint64_t> allowance = FAllowances.Of(name);
  std::vector<TInputField> fields{
      {Tr("AllowanceDialog", "&Allowance in GB (10^9 bytes):"),
       Tr("AllowanceDialog", "Allowance in GB"), allowance ? AllowanceText(*allowance) : ""},
      {Tr("AllowanceDialog", "&Billing day (1 to 28):"), Tr("AllowanceDialog", "Billing day"),
       std::to_string(FBillingDay)}};
  const std::string caption = Tr("AllowanceDialog", "Allowance");
  if (!FEnvironment.InputQuery(name.empty() ? caption : caption + " " + name, fields,
                               AllowanceDialogError, FUsageForm.get())) {
    return;
  }
  const std::optional<std::uint64_t> chosen = ParseAllowance(fields[0].Value);
  const int day = BillingDayOf(ParseIniInteger(TrimView(fields[1].Value)).value_or(1));
  TIniFile ini(SettingsFileName());
  // Only what changed: a file without the keys keeps its defaults.
  if (!name.empty() && chosen != allowance) {
    ini.WriteString(kAllowanceSection, AllowanceKey(name), chosen ? AllowanceText(*chosen) : "");
  }
  if (day != FBillingDay) ini.WriteInteger(kUsageSection, kBillingDayKey, day);
  LoadBilling();
  if (!name.empty()) CheckAllowance(name);
  ShowTotals();
  UpdateUsageForm();
}

void TForm1::UpdateUsageForm() {
  if (FUsageForm == nullptr || FUsage == nullptr) return;
  const std::string name = ChosenConnection();
  FUsageForm->ShowUsage(FUsage->Totals(), name, FToday, FBillingDay, FAllowances.Of(name));
}

void TForm1::WriteUsageFormPosition() {
  TIniFile ini(SettingsFileName());
  ini.WriteInteger("Verbrauch", "VLinks", FUsageForm->Left());
  ini.WriteInteger("Verbrauch", "VOben", FUsageForm->Top());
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
