// Zelmora - network traffic monitor. The monitor window's description: every stored
// property of the window and its components, in the order the components are made.
// Positions are pixels in the parent's client area, laid out at 96 pixels per inch.
#include "monitor/ProgramIcon.h"
#include "monitor/Unit1.h"
#include "monitor/WindowText.h"
#include "platform/Language.h"

namespace zelmora {

namespace {

void LoadRateLabel(TLabel& label, TForm& parent, int top, const std::string& caption,
                   TPopupMenu& menu) {
  LoadWindowLabel(label, parent, top, caption);
  label.SetPopupMenu(&menu);
}

// Inherited properties first (size, colour, tab stop), then the chart's own in declaration
// order. A chart is a tab stop, so that the keyboard reaches its menu; its name is what a
// screen reader calls it.
void LoadChart(TQuiloTrend& chart, TForm& parent, int top, TColor color, TPopupMenu& menu,
               int tabOrder, const std::string& name) {
  chart.SetParent(&parent);
  chart.SetBounds(0, top, 161, 73);
  chart.SetColor(color);
  chart.SetPopupMenu(&menu);
  chart.SetTabStop(true);
  chart.SetTabOrder(tabOrder);
  chart.SetAccessibleName(name);
  chart.SetOptions({});
  chart.SetStyle(TTrendStyle::ts3D);
  chart.SetGridStyle(TGridStyle::gsYGrid);
  chart.SetGridYstep(24);
}

}  // namespace

void TForm1::LoadDescription() {
  SetCaption("Zelmora V.1.2");
  SetConstraints(169, 218, 218);
  SetBounds(1085, 150, 169, 218);  // the design position; start-up replaces it
  SetColor(clWindow);
  SetProgramIcon(*this);
  OnCreate = [this] { FormCreate(); };
  OnDestroy = [this] { FormDestroy(); };
  OnResize = [this] { FormResize(); };

  const std::string out = Tr("MonitorWindow", "Traffic out");
  const std::string in = Tr("MonitorWindow", "Traffic in");
  LoadRateLabel(Label4, *this, 21, out, PopupMenu1);
  LoadRateLabel(Label3, *this, 105, in, PopupMenu1);
  LoadChart(QuiloTrend7, *this, 34, clGreen, PopupMenu1, 0, out);
  LoadScaleLabel(Label5, QuiloTrend7, "64Kbps");

  ComboBox1.SetParent(this);
  ComboBox1.SetBounds(0, -1, 161, 21);
  ComboBox1.SetFont(WindowFont());
  ComboBox1.SetTabOrder(1);
  ComboBox1.SetAccessibleName(Tr("MonitorWindow", "Connection"));
  ComboBox1.OnChange = [this] { ComboBox1Change(); };

  LoadChart(QuiloTrend8, *this, 117, clNavy, PopupMenu1, 2, in);
  LoadScaleLabel(Label6, QuiloTrend8, "64Kbps");
  // The window opens with the focus in the combo box, not on the first chart in tab order.
  SetActiveControl(ComboBox1);

  Timer1.SetInterval(1000);
  Timer1.OnTimer = [this] { Timer8Timer(); };
  Timer2.SetInterval(1000);
  Timer2.OnTimer = [this] { Timer2Timer(); };
  // The display ticks in the sampling tick's wake-up: one wake-up a second instead of two.
  Timer1.Follow(&Timer2);

  Linie1.OnClick = [this] { AnsichtalsLinie1Click(); };
  N3D1.OnClick = [this] { Ansichtin3D1Click(); };
  Balken1.OnClick = [this] { AnsichtinBalken1Click(); };
  Usage1.SetCheckable(false);  // it opens a window; it is no choice to mark
  Usage1.OnClick = [this] { Usage1Click(); };
}

}  // namespace zelmora
