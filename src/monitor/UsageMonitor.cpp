// Zelmora - network traffic monitor. The usage totals beside the monitor window.
#include "monitor/UsageMonitor.h"

#include <optional>
#include <utility>

#include "monitor/UsageWindow.h"
#include "platform/IniFiles.h"
#include "platform/Language.h"
#include "platform/SysUtils.h"
#include "platform/desktop/Notifications.h"

namespace zelmora {

namespace {

// What the allowance dialog takes: an allowance in GB, or none (empty, or 0), and a billing day.
struct TAllowanceAnswer {
  std::optional<std::uint64_t> Allowance;
  int BillingDay = kFirstBillingDay;
};

// The dialog's texts as an answer, or the message that says what is wrong with them.
[[nodiscard]] std::string ReadAllowanceAnswer(const std::vector<std::string>& values,
                                              TAllowanceAnswer& answer) {
  const std::string_view allowance = TrimView(values.at(0));
  answer.Allowance = ParseAllowance(allowance);
  if (!allowance.empty() && !answer.Allowance &&
      allowance.find_first_not_of("0.,") != std::string_view::npos) {
    return Tr("AllowanceDialog",
              "The allowance is a number of GB, such as 50 or 7.5; empty or 0 for none.");
  }
  const std::optional<std::int32_t> day = ParseIniInteger(TrimView(values.at(1)));
  if (!day || *day < kFirstBillingDay || *day > kLastBillingDay) {
    return Tr("AllowanceDialog", "The billing day is a day of the month from 1 to 28.");
  }
  answer.BillingDay = *day;
  return {};
}

}  // namespace

TUsageMonitor::TUsageMonitor(std::string settingsFile, const TSettingsFolder& totals,
                             TUsageEnvironment environment,
                             std::function<std::vector<TInterfaceCounters>()> counters)
    : FSettingsFile(std::move(settingsFile)),
      FEnvironment(std::move(environment)),
      FStore(totals.Path, totals.Mode) {
  {
    const TIniFile ini(FSettingsFile);
    FBillingDay = ReadBillingDay(ini);
    FAllowances = TAllowances::Read(ini);
  }
  // A folder that cannot be made shows at the first write, in the tooltip.
  (void)MakeFolders(totals.Path, totals.Mode);
  const std::time_t now = FEnvironment.Now();
  FToday = LocalDate(now);
  FStore.Load(now, FEnvironment.SystemIdentity());
  FStore.Counters = std::move(counters);
  Timer3.SetInterval(60'000);  // at most a minute of counting is lost to a crash
  Timer3.OnTimer = [this] { Timer3Timer(); };
}

TUsageMonitor::~TUsageMonitor() = default;

void TUsageMonitor::Tick(const TSampleTick& tick) {
  // One date for all of a tick's bytes, however many interfaces it measures.
  FToday = LocalDate(FEnvironment.Now());
  TUsageTotals& totals = FStore.Totals();
  for (const TSampleTick::TMoved& moved : tick.Moved) {
    totals.Add(moved.Name, FToday, moved.In, moved.Out);
    CheckAllowance(moved.Name);
  }
  for (const std::size_t row : tick.FirstSeen) {
    const TInterfaceCounters& seen = tick.Table[row];
    FStore.CatchUp(seen, tick.Table, FToday);
    CheckAllowance(seen.Name);
  }
}

void TUsageMonitor::SetConnection(const std::string& name) {
  if (name == FConnection) return;
  FConnection = name;
  UpdateForm();
}

void TUsageMonitor::Save() { FStore.Save(FEnvironment.Now()); }

void TUsageMonitor::Close() {
  if (FForm != nullptr && FForm->Showing()) WriteFormPosition();
}

void TUsageMonitor::Timer3Timer() {
  Save();
  UpdateForm();
}

void TUsageMonitor::CheckAllowance(std::string_view name) {
  // Most users set no allowance: then a tick's bytes cost no lookup here.
  if (FAllowances.Empty()) return;
  TUsageTotals& totals = FStore.Totals();
  const int before = totals.AlertedLevel(name, BillingPeriod(FToday, FBillingDay).First);
  const auto notice = zelmora::CheckAllowance(totals, FAllowances, name, FToday, FBillingDay);
  if (!notice) return;
  // A notification that no bus took was not given: the level goes back to the one before, so
  // that the next tick, or the next start, notifies again. Unless a later check moved it.
  auto dropped = [this, name = notice->Name, first = notice->PeriodFirst, level = notice->Level,
                  before] {
    TUsageTotals& kept = FStore.Totals();
    if (kept.AlertedLevel(name, first) == level) kept.SetAlertedLevel(name, first, before);
  };
  if (FEnvironment.Notify) {
    FEnvironment.Notify(NoticeSummary(*notice), NoticeBody(*notice), std::move(dropped));
    return;
  }
  if (FNotifier == nullptr) FNotifier = std::make_unique<TDesktopNotifier>();
  FNotifier->Notify(NoticeSummary(*notice), NoticeBody(*notice), std::move(dropped));
}

TChartTotals TUsageMonitor::ChartTotals() const {
  TChartTotals shown;
  if (!FConnection.empty()) {
    // The figures both charts show, each its own direction of them.
    const TUsageTotals& totals = FStore.Totals();
    const TUsage today = totals.Day(FConnection, FToday);
    const TUsage period = totals.Period(FConnection, BillingPeriod(FToday, FBillingDay));
    const TUsage sinceStart = totals.SinceStart(FConnection);
    std::string allowanceLine;
    if (const auto allowance = FAllowances.Of(FConnection)) {
      allowanceLine = AllowanceLine(InPlusOut(period), *allowance);
    }
    const auto describe = [&](std::string& hint, std::string& tail, bool out) {
      const auto bytes = [out](const TUsage& usage) {
        return FormatAmount(out ? usage.Out : usage.In);
      };
      const std::string day = Tr("MonitorWindow", "Today") + " " + bytes(today);
      const std::string month = (FBillingDay == 1 ? Tr("MonitorWindow", "This month")
                                                  : Tr("MonitorWindow", "This period")) +
                                " " + bytes(period);
      const std::string start = Tr("MonitorWindow", "Since start") + " " + bytes(sinceStart);
      hint = "\n" + day + "\n" + month + "\n" + start;
      tail = day + ", " + month + ", " + start;
      if (!allowanceLine.empty()) {
        hint += "\n" + allowanceLine;
        tail += ", " + allowanceLine;
      }
    };
    describe(shown.OutHint, shown.OutTail, true);
    describe(shown.InHint, shown.InTail, false);
  }
  if (!FStore.NotSavedReason().empty()) {
    const std::string why = "\n" + Utf8ToAnsi(FStore.NotSavedReason());  // a file name is UTF-8
    shown.OutHint += why;
    shown.InHint += why;
  }
  return shown;
}

void TUsageMonitor::ShowWindow(const TRect& monitor) {
  if (FForm == nullptr) {
    FForm = std::make_unique<TUsageForm>();
    FForm->OnClose = [this] { WriteFormPosition(); };
    FForm->Allowance1.OnClick = [this] { AllowanceClick(); };
  }
  if (!FForm->Showing()) {
    // Beside the monitor window by default: to its right, or to its left where the display
    // ends.
    int left = monitor.Right;
    if (left + FForm->Width() > Screen.Width()) left = monitor.Left - FForm->Width();
    const TIniFile ini(FSettingsFile);
    left = ini.ReadInteger("Verbrauch", "VLinks", left);
    const int top = ini.ReadInteger("Verbrauch", "VOben", monitor.Top);
    FForm->SetBounds(left, top, FForm->Width(), FForm->Height());
  }
  UpdateForm();
  FForm->Show();
  FForm->BringToFront();
}

void TUsageMonitor::AllowanceClick() {
  const std::string name = FConnection;
  const std::optional<std::uint64_t> allowance = FAllowances.Of(name);
  std::vector<TInputField> fields{
      {Tr("AllowanceDialog", "&Allowance in GB (10^9 bytes):"),
       Tr("AllowanceDialog", "Allowance in GB"), allowance ? AllowanceText(*allowance) : ""},
      {Tr("AllowanceDialog", "&Billing day (1 to 28):"), Tr("AllowanceDialog", "Billing day"),
       std::to_string(FBillingDay)}};
  const std::string caption = Tr("AllowanceDialog", "Allowance");
  // The dialog's check reads the texts once; the answer it accepted is what is written.
  TAllowanceAnswer answer;
  const TInputValidator validate = [&answer](const std::vector<std::string>& values) {
    return ReadAllowanceAnswer(values, answer);
  };
  if (!FEnvironment.InputQuery(name.empty() ? caption : caption + " " + name, fields, validate,
                               FForm.get())) {
    return;
  }
  {
    TIniFile ini(FSettingsFile);
    // Only what changed: a file without the keys keeps its defaults.
    if (!name.empty() && answer.Allowance != allowance) {
      ini.WriteString(kAllowanceSection, AllowanceKey(name),
                      answer.Allowance ? AllowanceText(*answer.Allowance) : "");
    }
    if (answer.BillingDay != FBillingDay) {
      ini.WriteInteger(kUsageSection, kBillingDayKey, answer.BillingDay);
    }
  }
  // Only after the writes went through: a failed write leaves the figures as they were.
  if (!name.empty()) FAllowances.Set(name, answer.Allowance);
  FBillingDay = answer.BillingDay;
  if (!name.empty()) CheckAllowance(name);
  UpdateForm();
}

void TUsageMonitor::UpdateForm() {
  if (FForm == nullptr) return;
  FForm->ShowUsage(FStore.Totals(), FConnection, FToday, FBillingDay, FAllowances.Of(FConnection));
}

void TUsageMonitor::WriteFormPosition() {
  TIniFile ini(FSettingsFile);
  ini.WriteInteger("Verbrauch", "VLinks", FForm->Left());
  ini.WriteInteger("Verbrauch", "VOben", FForm->Top());
}

}  // namespace zelmora
