// Zelmora - network traffic monitor. The monitor window's description: every stored
// property of the window and its components, in the order the components are made.
// Positions are pixels in the parent's client area, laid out at 96 pixels per inch.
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
  // The display ticks in the sampling tick's wake-up: one wake-up a second instead of two,
  // which was a sixth of the window's steady CPU time.
  Timer1.Follow(&Timer2);
  Timer3.SetInterval(60'000);  // at most a minute of counting is lost to a crash
  Timer3.OnTimer = [this] { Timer3Timer(); };

  Linie1.OnClick = [this] { AnsichtalsLinie1Click(); };
  N3D1.OnClick = [this] { Ansichtin3D1Click(); };
  Balken1.OnClick = [this] { AnsichtinBalken1Click(); };
  Usage1.SetCheckable(false);  // it opens a window; it is no choice to mark
  Usage1.OnClick = [this] { Usage1Click(); };
}

std::vector<TIconShape> IconShapes() {
  // A green profile of stepped bars standing on row 15 and a blue one standing on row 31;
  // the bar heights rise and fall like traffic.
  constexpr int kHeights[] = {4, 7, 10, 6, 12, 9, 13, 8};  // units, one bar every 4 columns
  constexpr TColor kBlue = 0xC00000;
  std::vector<TIconShape> shapes{{{0, 0, kIconGrid, kIconGrid}, clWhite}};
  for (int bar = 0; bar < 8; ++bar) {
    const int left = bar * 4;
    shapes.push_back({{left, 15 - kHeights[bar], left + 4, 15}, clGreen});
    const int blueTop = kIconGrid - 1 - kHeights[(bar + 3) % 8];
    shapes.push_back({{left, blueTop, left + 4, kIconGrid - 1}, kBlue});
  }
  return shapes;
}

void DrawIcon(TBitmap& icon, int size) {
  // A grid line at unit u becomes the first pixel whose centre, (x + 0.5) * 32 / size units,
  // lies at or past u: x = ceil((u * size - 16) / 32). At size 32 that is u itself.
  const auto pixel = [size](int unit) { return (unit * size + kIconGrid / 2 - 1) / kIconGrid; };
  icon.SetHeight(size);
  icon.SetWidth(size);
  TCanvas& canvas = icon.Canvas();
  for (const TIconShape& shape : IconShapes()) {
    const TRect& r = shape.Rect;
    canvas.Brush.SetColor(shape.Color);
    canvas.FillRect({pixel(r.Left), pixel(r.Top), pixel(r.Right), pixel(r.Bottom)});
  }
}

void SetProgramIcon(TForm& form) {
  TBitmap icon;
  DrawIcon(icon);
  form.SetIcon(icon);
}

}  // namespace zelmora
