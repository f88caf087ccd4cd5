// Zelmora - network traffic monitor. The usage totals beside the monitor window: the totals
// file and its minute's write, the billing day, the allowances and their warnings, the usage
// window and the allowance dialog. The window hands it one value per sampling tick and the
// connection the user chose; it never reaches back into the window.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/FileUtils.h"
#include "platform/Forms.h"
#include "sampling/Allowance.h"
#include "sampling/Readings.h"
#include "sampling/Statistics.h"
#include "sampling/UsageStore.h"

namespace zelmora {

class TDesktopNotifier;
class TUsageForm;

// The usage unit's view of the machine; tests hand in their own.
struct TUsageEnvironment {
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };  // the totals' clock
  // Which kernel counts: what the counters' readings in the totals file are paired by.
  std::function<TSystemIdentity()> SystemIdentity = [] { return ReadIdentity(); };
  // Shows a desktop notification (UTF-8 texts); never waits. dropped is to run, through the
  // event loop, when no bus that answered took the notification. Empty: the desktop's
  // notification service (Notifications.h), reached at the first notification.
  std::function<void(const std::string& summary, const std::string& body,
                     std::function<void()> dropped)>
      Notify;
  // Asks for texts in a modal dialog (Dialogs.h).
  std::function<bool(const std::string& caption, std::vector<TInputField>& fields,
                     const TInputValidator& validate, TForm* owner)>
      InputQuery = zelmora::InputQuery;
};

// What the monitor window's two charts add to their rates, in their tooltips (lines, each
// after a "\n") and in their descriptions for a screen reader (", "-separated).
struct TChartTotals {
  std::string OutHint;
  std::string OutTail;
  std::string InHint;
  std::string InTail;
};

class TUsageMonitor {
 public:
  // settingsFile: Config.ini, where the billing day, the allowances and the usage window's
  // place are kept (empty: none). totals: the folder of the totals file. counters: the
  // interfaces' counters as of the last tick, which a write of the totals keeps for the next
  // start. Reads the settings and the totals file.
  TUsageMonitor(std::string settingsFile, const TSettingsFolder& totals,
                TUsageEnvironment environment,
                std::function<std::vector<TInterfaceCounters>()> counters);
  TUsageMonitor(const TUsageMonitor&) = delete;
  TUsageMonitor& operator=(const TUsageMonitor&) = delete;
  ~TUsageMonitor();

  TTimer Timer3;  // writes the totals, once a minute

  // What one sampling tick brought: its bytes go to today's totals, the interfaces seen first
  // catch up with what they moved while the program was closed, and each allowance they touch
  // is checked.
  void Tick(const TSampleTick& tick);
  // The entry of the interface list the user chose; empty while none is.
  void SetConnection(const std::string& name);
  // Writes the totals when they changed (at the start, each minute and at the close).
  void Save();
  // The window closes: the usage window's place is kept when it is open.
  void Close();

  // The chosen interface's totals (and why they are not being saved, if they are not) as the
  // monitor's charts show them.
  [[nodiscard]] TChartTotals ChartTotals() const;
  // Opens the usage window for the chosen interface where it was left; the first time beside
  // the monitor window, whose outer bounds monitor gives.
  void ShowWindow(const TRect& monitor);
  // Asks for the allowance of the chosen interface and the billing day, and writes them to
  // the settings.
  void AllowanceClick();

  [[nodiscard]] TUsageStore& Store() noexcept { return FStore; }
  [[nodiscard]] TUsageForm* Form() const noexcept { return FForm.get(); }

 private:
  void Timer3Timer();
  // Warns when the interface's use of its allowance reached a new level.
  void CheckAllowance(std::string_view name);
  // Shows the chosen interface's totals in the usage window, when it is open.
  void UpdateForm();
  void WriteFormPosition();

  std::string FSettingsFile;
  TUsageEnvironment FEnvironment;
  TUsageStore FStore;
  std::string FConnection;  // the chosen entry; empty: none
  TDate FToday;             // the local date of the last sampling tick
  int FBillingDay = 1;      // the first day of each billing period
  TAllowances FAllowances;
  std::unique_ptr<TUsageForm> FForm;            // made when first opened
  std::unique_ptr<TDesktopNotifier> FNotifier;  // made at the first notification
};

}  // namespace zelmora
