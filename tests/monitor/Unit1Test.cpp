// Zelmora - network traffic monitor. Tests of the monitor window's handlers: the rate
// display, the settings and selections, the layout and the start-up geometry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>
#include <string>
#include <vector>

#include "LanguageScope.h"
#include "Privileged.h"
#include "monitor/MonitorFixture.h"
#include "platform/ControlsPrivate.h"
#include "platform/Text.h"

namespace zelmora {
namespace {

using test::ForEachFaceAndLanguage;
using test::MonitorTest;
using test::Row;
using test::TLanguageScope;

// The window as its description builds it, before any display tick: where each control sits,
// what it looks like, and which handler each timer and control runs.
TEST_F(MonitorTest, TheWindowIsBuiltAsDescribed) {
  Start();
  EXPECT_EQ(Form->Caption(), "Zelmora V.1.2");

  struct Chart {
    const char* name;
    TQuiloTrend& chart;
    TLabel& scale;
    int top;
    TColor color;
  };
  const Chart charts[] = {{"QuiloTrend7", Form->QuiloTrend7, Form->Label5, 34, clGreen},
                          {"QuiloTrend8", Form->QuiloTrend8, Form->Label6, 117, clNavy}};
  for (const auto& c : charts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.chart.Parent(), Form.get());
    EXPECT_EQ(c.chart.Left(), 0);
    EXPECT_EQ(c.chart.Top(), c.top);
    EXPECT_EQ(c.chart.Width(), 161);
    EXPECT_EQ(c.chart.Height(), 73);
    EXPECT_EQ(c.chart.Color(), c.color);
    EXPECT_EQ(c.chart.PopupMenu(), &Form->PopupMenu1);
    EXPECT_EQ(c.chart.Options(), TTrendOptions{});
    EXPECT_EQ(c.chart.Style(), TTrendStyle::ts3D);
    EXPECT_EQ(c.chart.GridStyle(), TGridStyle::gsYGrid);
    EXPECT_EQ(c.chart.GridYstep(), 24) << "set once the chart has its height";
    EXPECT_EQ(c.chart.GridXstep(), 10);
    EXPECT_EQ(c.chart.MinVal(), 0);
    EXPECT_EQ(c.chart.MaxVal(), 100);

    // The scale label lies in the chart's corner, and the chart shows through it; a
    // right-click on it goes on to the chart's menu.
    EXPECT_EQ(c.scale.Parent(), &c.chart);
    EXPECT_EQ(c.scale.Left(), 0);
    EXPECT_EQ(c.scale.Top(), 0);
    EXPECT_EQ(c.scale.Caption(), "64Kbps");
    EXPECT_EQ(c.scale.Color(), clHighlightText);
    EXPECT_TRUE(c.scale.Transparent());
    EXPECT_EQ(c.scale.PopupMenu(), nullptr);

    // A full column at the right end, in the chart's colour with its darker side face, and
    // the grid's rows for 24, 48, 72 and 96 at the left edge, left of every column.
    c.chart.AddValue(100);
    c.chart.Paint();
    const TCanvas& canvas = c.chart.Canvas();
    EXPECT_EQ(canvas.Pixel(145, 40), c.color);
    EXPECT_EQ(canvas.Pixel(150, 40), TQuiloTrend::ShadeColor(c.color, -60));
    std::vector<int> gridRows;
    for (int y = 0; y < 73; ++y) {
      if (canvas.Pixel(0, y) == clSilver) gridRows.push_back(y);
    }
    EXPECT_EQ(gridRows, (std::vector<int>{3, 20, 38, 55}));
  }

  struct RateLabel {
    TLabel& label;
    int top;
    const char* caption;
  };
  const RateLabel labels[] = {{Form->Label4, 21, "Traffic out"}, {Form->Label3, 105, "Traffic in"}};
  for (const auto& c : labels) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.label.Parent(), Form.get());
    EXPECT_EQ(c.label.Left(), 0);
    EXPECT_EQ(c.label.Top(), c.top);
    EXPECT_EQ(c.label.Caption(), c.caption);
    EXPECT_EQ(c.label.Color(), clWindow);
    EXPECT_FALSE(c.label.Transparent());
    EXPECT_EQ(c.label.PopupMenu(), &Form->PopupMenu1);
  }
  EXPECT_EQ(Form->ComboBox1.Parent(), Form.get());
  EXPECT_EQ(Form->ComboBox1.Left(), 0);
  EXPECT_EQ(Form->ComboBox1.Top(), -1);
  EXPECT_EQ(Form->ComboBox1.Width(), 161);
  EXPECT_EQ(Form->ComboBox1.Height(), 21);
  EXPECT_EQ(Form->ComboBox1.PopupMenu(), nullptr) << "the menu is not the combo box's";
}

TEST_F(MonitorTest, TwoTimersOfASecondDriveSamplingAndDisplay) {
  Start({Row("lo", 0, 0)}, {{Row("lo", 5000, 9000)}});
  Form->ComboBox1.SetText("lo");
  for (const TTimer* timer : {&Form->Timer1, &Form->Timer2}) {
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
  }
  Form->Timer2.Tick();  // sampling: the rates of the last second
  EXPECT_EQ(RateIn, 5000);
  EXPECT_EQ(RateOut, 9000);
  EXPECT_EQ(Form->Label4.Caption(), "Traffic out") << "no display yet";
  Form->Timer1.Tick();  // display: the labels and the charts
  EXPECT_EQ(Form->Label4.Caption(), "Traffic out  8 KB/s");
  EXPECT_EQ(Form->Label3.Caption(), "Traffic in  4 KB/s");
  EXPECT_EQ(RateIn, 5000) << "the display takes no sample";
}

// Two stepped bar profiles on white: green in the upper half, blue in the lower.
TEST_F(MonitorTest, TheWindowsIconShowsTwoBarProfiles) {
  Start();
  const QImage icon = Form->Widget().Widget->windowIcon().pixmap(32, 32).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  const auto at = [&icon](int x, int y) { return icon.pixelColor(x, y); };
  struct Case {
    int x, y;
    QColor color;
  };
  const QColor white(255, 255, 255), green(0, 128, 0), blue(0, 0, 192);
  const Case cases[] = {
      {0, 0, white},  {1, 10, white}, {1, 11, green},  {1, 14, green}, {1, 15, white},
      {1, 24, white}, {1, 25, blue},  {1, 30, blue},   {1, 31, white}, {17, 2, white},
      {17, 3, green}, {29, 29, blue}, {31, 31, white},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.color) << c.x << "," << c.y;
}

TEST_F(MonitorTest, TheScaleLadderFollowsTheBusierDirection) {
  struct Case {
    std::int64_t rateIn, rateOut;
    const char* step;
    std::int32_t divisor;
  };
  const Case cases[] = {
      {0, 0, "64Kbps", 1},
      {0, 8000, "64Kbps", 1},
      {0, 8001, "128Kbps", 2},
      {16000, 0, "128Kbps", 2},
      {16001, 3, "256Kbps", 4},
      {32000, 32000, "256Kbps", 4},
      {32001, 0, "768Kbps", 12},
      {96000, 0, "768Kbps", 12},
      {96001, 0, "1,5Mbps", 24},
      {187500, 0, "1,5Mbps", 24},
      {187501, 0, "10Mbps", 156},
      {0, 1250000, "10Mbps", 156},
      {1250001, 0, "100Mbps", 1562},
      {12500000, 0, "100Mbps", 1562},
      {0, 12500001, "1Gbps", 15625},
      {125000000, 0, "1Gbps", 15625},
      {125000001, 0, "10Gbps", 156250},
      {1250000000, 1, "10Gbps", 156250},
      {1250000001, 0, "100Gbps", 1562500},  // 8 times it needs more than 32 bits
      {2147483647, 0, "100Gbps", 1562500},
      {0, 12500000000, "100Gbps", 1562500},
      {INT64_MAX, 0, "100Gbps", 1562500},  // 8 times it overflows: still above every bound
      {40000, 0, "768Kbps", 12},
      {100, 0, "64Kbps", 1},  // and straight back down, no delay
      {-5, -9, "64Kbps", 1},
      {INT64_MIN, INT64_MIN, "64Kbps", 1},
  };
  Start();
  for (const auto& c : cases) {
    Form->LabelubertragungsgeschwindigkeitSetzen(c.rateIn, c.rateOut);
    EXPECT_EQ(Form->Label5.Caption(), c.step) << c.rateIn << "/" << c.rateOut;
    EXPECT_EQ(Form->Label6.Caption(), c.step);
    EXPECT_EQ(ScaleDivisor, c.divisor) << c.rateIn << "/" << c.rateOut;
  }
}

TEST_F(MonitorTest, TheLadderWritesTheStepNameOnlyWhenTheDivisorChanges) {
  Start();
  ScaleDivisor = 4;
  Form->Label5.SetCaption("kept");
  Form->LabelubertragungsgeschwindigkeitSetzen(20000, 0);
  EXPECT_EQ(Form->Label5.Caption(), "kept");
  EXPECT_EQ(Form->Label6.Caption(), "kept");
  EXPECT_EQ(ScaleDivisor, 4);

  for (const int other : {0, 64, 129, -1, 1000, 100'000'001}) Form->GridSpeedSetzen(other);
  EXPECT_EQ(ScaleDivisor, 4) << "no step of that speed";

  struct Case {
    std::int32_t kbps, divisor;
  };
  const Case cases[] = {{128, 2},         {256, 4},           {768, 12},
                        {1500, 24},       {10000, 156},       {100000, 1562},
                        {1000000, 15625}, {10000000, 156250}, {100000000, 1562500}};
  for (const auto& c : cases) {
    Form->GridSpeedSetzen(c.kbps);
    EXPECT_EQ(ScaleDivisor, c.divisor) << c.kbps;
  }
}

TEST_F(MonitorTest, ByteCountsReadWithTheirUnit) {
  Start();
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 Byte/s"},
      {1023, "1023 Byte/s"},
      {1024, "1 KB/s"},
      {1025, "1 KB/s"},
      {2047, "1 KB/s"},
      {1048576, "1024 KB/s"},
      {1048577, "1 MB/s"},
      {2147483647, "2047 MB/s"},
      {-3, "-3 Byte/s"},
      // 100 Gbit/s still fits the smallest width in MB/s.
      {2147483648, "2048 MB/s"},
      {12500000000, "11920 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Form->BitSZUMByteOderKByteUmrechnen(c.bytes), c.text);
}

TEST_F(MonitorTest, ADisplayTickFeedsBothChartsOnOneScale) {
  struct Case {
    std::int64_t rateIn, rateOut;
    std::int32_t chartOut, chartIn;
    const char* out;
    const char* in;
  };
  const Case cases[] = {
      {0, 0, 0, 0, "Traffic out  0 Byte/s", "Traffic in  0 Byte/s"},
      {0, 8000, 80, 0, "Traffic out  7 KB/s", "Traffic in  0 Byte/s"},
      {0, 8001, 40, 0, "Traffic out  7 KB/s", "Traffic in  0 Byte/s"},
      {1250001, 0, 0, 8, "Traffic out  0 Byte/s", "Traffic in  1 MB/s"},
      {2147483647, 0, 0, 13, "Traffic out  0 Byte/s", "Traffic in  2047 MB/s"},
  };
  Start();
  EXPECT_EQ(ScaleDivisor, 0) << "until the first display tick";
  for (const auto& c : cases) {
    DisplayTick(c.rateIn, c.rateOut);
    const int last = Form->QuiloTrend7.Divisions() - 1;
    EXPECT_EQ(Form->QuiloTrend7.Values()[static_cast<std::size_t>(last)], c.chartOut);
    EXPECT_EQ(Form->QuiloTrend8.Values()[static_cast<std::size_t>(last)], c.chartIn);
    EXPECT_EQ(Form->Label4.Caption(), c.out);
    EXPECT_EQ(Form->Label3.Caption(), c.in);
  }
}

// From the interface's counters to the scale, the charts and the labels: one sampling tick
// and one display tick per case, at each bound of the fast steps and one byte above it. The
// counters start just below 2^32 and pass it on the first tick.
TEST_F(MonitorTest, FastLinksReachTheChartsExactly) {
  struct Case {
    std::uint64_t in;  // bytes per tick; out is a tenth of it
    const char* step;
    std::int32_t chartIn, chartOut;
    const char* textIn;
    const char* textOut;
  };
  const Case cases[] = {
      {12'500'000, "100Mbps", 80, 8, "Traffic in  11 MB/s", "Traffic out  1 MB/s"},
      {12'500'001, "1Gbps", 8, 0, "Traffic in  11 MB/s", "Traffic out  1 MB/s"},
      {125'000'000, "1Gbps", 80, 8, "Traffic in  119 MB/s", "Traffic out  11 MB/s"},
      {125'000'001, "10Gbps", 8, 0, "Traffic in  119 MB/s", "Traffic out  11 MB/s"},
      {1'250'000'000, "10Gbps", 80, 8, "Traffic in  1192 MB/s", "Traffic out  119 MB/s"},
      {1'250'000'001, "100Gbps", 8, 0, "Traffic in  1192 MB/s", "Traffic out  119 MB/s"},
      {2'147'483'648, "100Gbps", 13, 1, "Traffic in  2048 MB/s", "Traffic out  204 MB/s"},
      {12'500'000'000, "100Gbps", 80, 8, "Traffic in  11920 MB/s", "Traffic out  1192 MB/s"},
  };
  std::uint64_t in = 0xFFFF'FF00, out = 0xFFFF'FFF0;
  std::vector<TMIBIfArray> tables;
  for (const auto& c : cases) {
    in += c.in;
    out += c.in / 10;
    tables.push_back({Row("lo", in, out)});
  }
  Start({Row("lo", 0xFFFF'FF00, 0xFFFF'FFF0)}, tables);
  Form->ComboBox1.SetText("lo");
  const auto last = static_cast<std::size_t>(Form->QuiloTrend7.Divisions() - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Form->Timer2.Tick();
    Form->Timer1.Tick();
    EXPECT_EQ(Form->Label5.Caption(), c.step);
    EXPECT_EQ(Form->Label6.Caption(), c.step);
    EXPECT_EQ(Form->QuiloTrend8.Values()[last], c.chartIn);
    EXPECT_EQ(Form->QuiloTrend7.Values()[last], c.chartOut);
    EXPECT_EQ(Form->Label3.Caption(), c.textIn);
    EXPECT_EQ(Form->Label4.Caption(), c.textOut);
  }
}

// No connection chosen: the combo box says so in the user's language, while the settings
// keep the value the program has always stored for it, the German text, in every language.
TEST_F(MonitorTest, WithoutSettingsTheChartsAre3DAndNoConnectionIsChosen) {
  using enum TLanguage;
  struct TCase {
    TLanguage Language;
    const char* Settings;  // empty: no settings file
    const char* Shown;
  };
  const char* noNetwork = "[Graph]\r\nVerbindung=Kein Netzwerk ausgew\xE4hlt\r\n";
  const TCase cases[] = {
      {English, "", "No network selected"},
      {German, "", "Kein Netzwerk ausgew\xE4hlt"},
      {English, noNetwork, "No network selected"},
      {German, noNetwork, "Kein Netzwerk ausgew\xE4hlt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown + std::string(" from \"") + c.Settings + "\"");
    const TLanguageScope language(c.Language);
    std::filesystem::remove_all(Dir + "Config");
    if (*c.Settings != '\0') Settings(c.Settings);
    Start();
    EXPECT_EQ(Form->QuiloTrend7.Style(), TTrendStyle::ts3D);
    EXPECT_EQ(Form->QuiloTrend8.Style(), TTrendStyle::ts3D);
    EXPECT_TRUE(Form->N3D1.Checked());
    EXPECT_FALSE(Form->Linie1.Checked());
    EXPECT_FALSE(Form->Balken1.Checked());
    EXPECT_EQ(Form->ComboBox1.Text(), c.Shown);
    EXPECT_EQ(Form->ComboBox1.Hint(), c.Shown);
    EXPECT_EQ(SelectedConnection, c.Shown);
    EXPECT_EQ(Form->ComboBox1.Items().Count(), 3);
    Form->FormDestroy();
    EXPECT_EQ(Stored("Graph", "Verbindung"),
              *c.Settings != '\0' ? "Kein Netzwerk ausgew\xE4hlt" : "<none>");
    Form.reset();
  }
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MonitorTest, StoredSelectionsAreRestored) {
  struct Case {
    const char* settings;
    TTrendStyle style;
    int marked;  // 0 Linie1, 1 N3D1, 2 Balken1, -1 none
    std::string connection;
  };
  const Case cases[] = {
      {"[Graph]\r\nStyle=Linie\r\nVerbindung=enp3s0\r\n", TTrendStyle::tsFilled, 0, "enp3s0"},
      {"[Graph]\nStyle=Balken\nVerbindung=WLP2S0\n", TTrendStyle::tsBar, 2, "WLP2S0"},
      {"[Graph]\nStyle=linie\nVerbindung=eth9\n", TTrendStyle::ts3D, -1, NoNetworkText()},
      {"[graph]\nstyle=3D\n", TTrendStyle::ts3D, 1, NoNetworkText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    Start();
    EXPECT_EQ(Form->QuiloTrend7.Style(), c.style);
    EXPECT_EQ(Form->QuiloTrend8.Style(), c.style);
    EXPECT_EQ(Form->Linie1.Checked(), c.marked == 0);
    EXPECT_EQ(Form->N3D1.Checked(), c.marked == 1);
    EXPECT_EQ(Form->Balken1.Checked(), c.marked == 2);
    EXPECT_EQ(Form->ComboBox1.Text(), c.connection);
    EXPECT_EQ(SelectedConnection, c.connection);
    EXPECT_EQ(Form->ComboBox1.Hint(), c.connection);
  }
}

TEST_F(MonitorTest, AnEmptyInterfaceListChoosesNoConnection) {
  Settings("[Graph]\nVerbindung=lo\n");
  Start({});
  EXPECT_EQ(Form->ComboBox1.Text(), NoNetworkText());
}

TEST_F(MonitorTest, TheWindowIsPlacedFromTheSettingsOrCentred) {
  struct Case {
    const char* settings;
    TRect primary;  // the primary display on the desktop
    int width, left, top;
  };
  const TRect xga{0, 0, 1024, 768};
  const Case cases[] = {
      {"", xga, 169, 427, 275},
      {"[Trafic]\nBreite=300\n", {0, 0, 1280, 1024}, 300, 490, 403},
      {"[Trafic]\nBreite=100\n", xga, 169, 427, 275},
      {"[Trafic]\nBreite=1001\n", {0, 0, 800, 600}, 1001, -100, 191},
      {"[Trafic]\nBreite=abc\nVLinks=-5000\nVOben=99999\n", xga, 169, -5000, 99999},
      {"[Trafic]\nBreite=0x12C\n", xga, 300, 362, 275},
      {"[Trafic]\nBreite=$FF\n", xga, 255, 384, 275},
      {"[Trafic]\nBreite=42abc\n", xga, 169, 427, 275},
      {"[Trafic]\nBreite=2147483648\n", xga, 169, 427, 275},
      {"[Trafic]\nBreite=\nVLinks=-5\n", xga, 169, -5, 275},
      // A damaged width stops at the widest window X11 can make.
      {"[Trafic]\nBreite=2147483647\n", xga, 32767, -15871, 275},
      // A primary display that does not begin at the desktop's origin: right of a laptop's
      // 1024 x 768 and lower, or left of another and higher. (1024 + (1920 - 169) / 2,
      // 200 + (1080 - 218) / 2) and (-1280 + (1280 - 169) / 2, -200 + (1024 - 218) / 2).
      {"", {1024, 200, 2944, 1280}, 169, 1899, 631},
      {"", {-1280, -200, 0, 824}, 169, -725, 203},
      {"[Trafic]\nBreite=1001\n", {1024, 200, 1824, 800}, 1001, 924, 391},
      {"[Trafic]\nVLinks=5\nVOben=6\n", {1024, 200, 2944, 1280}, 169, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.settings << " on (" << c.primary.Left << ", " << c.primary.Top << ")");
    Settings(c.settings);
    Screen.SetPrimaryDisplayForTesting(c.primary);
    Start();
    EXPECT_EQ(Form->Width(), c.width);
    EXPECT_EQ(Form->Height(), 218);
    EXPECT_EQ(Form->Left(), c.left);
    EXPECT_EQ(Form->Top(), c.top);
  }
}

TEST_F(MonitorTest, TheChartsFollowTheWindowsWidth) {
  struct Case {
    int width, controls, divisions;
  };
  const Case cases[] = {
      {300, 292, 41}, {169, 161, 23}, {708, 700, 100}, {1200, 1192, 100}, {100, 161, 23}};
  Start();
  Form->Show();  // the layout is in place before the window first appears
  EXPECT_EQ(Form->QuiloTrend7.Divisions(), 23);
  for (const auto& c : cases) {
    Form->SetBounds(Form->Left(), Form->Top(), c.width, 400);
    EXPECT_EQ(Form->Height(), 218) << "the height is fixed";
    for (const TControl* control :
         std::initializer_list<const TControl*>{&Form->QuiloTrend7, &Form->QuiloTrend8,
                                                &Form->Label3, &Form->Label4, &Form->ComboBox1}) {
      EXPECT_EQ(control->Width(), c.controls) << c.width;
    }
    EXPECT_EQ(Form->QuiloTrend7.Divisions(), c.divisions) << c.width;
    EXPECT_EQ(Form->QuiloTrend8.Divisions(), c.divisions) << c.width;
  }
}

TEST_F(MonitorTest, ChoosingAViewWritesItAndSetsBothCharts) {
  struct Case {
    void (TForm1::*click)();
    const char* stored;
    TTrendStyle style;
    int marked;
  };
  const Case cases[] = {
      {&TForm1::AnsichtinBalken1Click, "Balken", TTrendStyle::tsBar, 2},
      {&TForm1::AnsichtalsLinie1Click, "Linie", TTrendStyle::tsFilled, 0},
      {&TForm1::Ansichtin3D1Click, "3D", TTrendStyle::ts3D, 1},
      {&TForm1::Ansichtin3D1Click, "3D", TTrendStyle::ts3D, 1},
  };
  // The menu speaks the user's language; the settings keep their German values in both.
  struct TMenu {
    TLanguage Language;
    std::vector<std::string> Captions;
  };
  const TMenu menus[] = {{TLanguage::English, {"Line", "3D", "Bars"}},
                         {TLanguage::German, {"Linie", "3D", "Balken"}}};
  for (const TMenu& menu : menus) {
    const TLanguageScope language(menu.Language);
    Start();
    for (const auto& c : cases) {
      (Form.get()->*c.click)();
      EXPECT_EQ(Stored("Graph", "Style"), c.stored);
      EXPECT_EQ(Form->QuiloTrend7.Style(), c.style);
      EXPECT_EQ(Form->QuiloTrend8.Style(), c.style);
      EXPECT_EQ(Form->Linie1.Checked(), c.marked == 0);
      EXPECT_EQ(Form->N3D1.Checked(), c.marked == 1);
      EXPECT_EQ(Form->Balken1.Checked(), c.marked == 2);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Form->PopupMenu1.Items(i).Caption(), menu.Captions[static_cast<std::size_t>(i)]);
    }
    Form.reset();
  }
}

TEST_F(MonitorTest, AViewThatCannotBeWrittenMovesTheMarkButKeepsTheCharts) {
  Start();
  BreakSettingsFolder();
  Form->Balken1.Click();  // as the menu runs it: through the error box
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(ErrorBoxText(Shown[0]), "Cannot write to " + ConfigPath() + ".");
  EXPECT_TRUE(Form->Balken1.Checked());
  EXPECT_FALSE(Form->N3D1.Checked());
  EXPECT_EQ(Form->QuiloTrend7.Style(), TTrendStyle::ts3D);
  EXPECT_EQ(Form->QuiloTrend8.Style(), TTrendStyle::ts3D);
}

TEST_F(MonitorTest, AListedConnectionIsTakenAndAnUnlistedOneUndone) {
  Start();
  ScaleDivisor = 12;
  Form->Label5.SetCaption("768Kbps");
  Form->ComboBox1.SetText("ENP3S0");
  Form->ComboBox1Change();
  EXPECT_EQ(Stored("Graph", "Verbindung"), "ENP3S0");
  EXPECT_EQ(SelectedConnection, "ENP3S0");
  EXPECT_EQ(Form->ComboBox1.Hint(), "ENP3S0");
  EXPECT_EQ(Form->Label5.Caption(), "64Kbps");
  EXPECT_EQ(Form->Label6.Caption(), "64Kbps");
  EXPECT_EQ(ScaleDivisor, 1);

  ScaleDivisor = 12;
  Form->ComboBox1.SetText("enp3");
  Form->ComboBox1Change();
  EXPECT_EQ(Form->ComboBox1.Text(), "ENP3S0") << "set back at once";
  EXPECT_EQ(Stored("Graph", "Verbindung"), "ENP3S0");
  EXPECT_EQ(ScaleDivisor, 12);

  Form->ComboBox1.SetText("ENP3S0");
  Form->ComboBox1Change();  // the same one again still resets the scale
  EXPECT_EQ(ScaleDivisor, 1);
}

TEST_F(MonitorTest, AConnectionThatCannotBeWrittenKeepsTheOldSelection) {
  Start();
  ScaleDivisor = 24;
  Form->Label5.SetCaption("1,5Mbps");
  BreakSettingsFolder();
  Form->ComboBox1.UserPicked(1);  // as the user does it: OnChange through the error box
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Form->ComboBox1.Text(), "enp3s0");
  EXPECT_EQ(SelectedConnection, NoNetworkText());
  EXPECT_EQ(Form->ComboBox1.Hint(), NoNetworkText());
  EXPECT_EQ(Form->Label5.Caption(), "1,5Mbps");
  EXPECT_EQ(ScaleDivisor, 24);
}

TEST_F(MonitorTest, ClosingWritesTheGeometryForTheNextStart) {
  Start();
  Form->SetBounds(-30, 45, 333, 218);
  Form->FormDestroy();
  EXPECT_EQ(Stored("Trafic", "Breite"), "333");
  EXPECT_EQ(Stored("Trafic", "VLinks"), "-30");
  EXPECT_EQ(Stored("Trafic", "VOben"), "45");
  Form.reset();
  Start();
  EXPECT_EQ(Form->Width(), 333);
  EXPECT_EQ(Form->Left(), -30);
  EXPECT_EQ(Form->Top(), 45);
  EXPECT_EQ(Form->QuiloTrend7.Divisions(), 46);
}

TEST_F(MonitorTest, ClosingReportsAWriteThatFails) {
  Start();
  BreakSettingsFolder();
  EXPECT_THROW(Form->FormDestroy(), EIniFileException);
}

// The installed copy, and a copy that cannot tell where it runs from, keep their settings in
// the user's configuration folder: nothing is made beside the program or in the folder the
// program was started from.
TEST_F(MonitorTest, TheInstalledCopyKeepsItsSettingsInTheUsersConfigurationFolder) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::string executable;
    std::string configHome;
    std::string settings;
  };
  const Case cases[] = {
      {"installed", Dir + "bin/zelmora", Dir + "xdg", Dir + "xdg/zelmora/Config.ini"},
      {"installed, no XDG_CONFIG_HOME", Dir + "bin/zelmora", "",
       Dir + "home/.config/zelmora/Config.ini"},
      {"folder unknown", "", Dir + "xdg", Dir + "xdg/zelmora/Config.ini"},
  };
  const fs::path started = fs::current_path();
  fs::create_directories(Dir + "bin");
  fs::create_directories(Dir + "cwd");
  fs::current_path(Dir + "cwd");
  for (const auto& c : cases) {
    Executable = c.executable;
    User.ConfigHome = c.configHome;
    Start();
    EXPECT_EQ(Form->SettingsFileName(), c.settings) << c.what;
    const fs::path folder = fs::path(c.settings).parent_path();
    EXPECT_EQ(fs::status(folder).permissions(), static_cast<fs::perms>(0700)) << c.what;
    Form->AnsichtinBalken1Click();
    Form->SetBounds(12, 34, 250, 218);
    Form->FormDestroy();
    EXPECT_EQ(TIniFile(c.settings).ReadString("Graph", "Style", ""), "Balken") << c.what;
    EXPECT_EQ(TIniFile(c.settings).ReadInteger("Trafic", "Breite", 0), 250) << c.what;
    EXPECT_TRUE(fs::is_empty(Dir + "bin")) << c.what;
    EXPECT_TRUE(fs::is_empty(Dir + "cwd")) << c.what;
    EXPECT_FALSE(fs::exists(Dir + "Config")) << c.what;
    EXPECT_TRUE(Shown.empty()) << c.what;
    Form.reset();
    fs::remove_all(folder);
  }
  fs::current_path(started);

  // A folder that cannot be written: the error names the file that could not be written.
  Executable = Dir + "bin/zelmora";
  User.ConfigHome = Dir + "xdg";
  fs::remove_all(Dir + "xdg");
  std::ofstream(Dir + "xdg") << "not a folder";
  Start();
  try {
    Form->AnsichtinBalken1Click();
    ADD_FAILURE() << "the write went through";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot write to " + Dir + "xdg/zelmora/Config.ini");
  }
}

// Root with another user's HOME (sudo -E) makes no folder in that home for its settings or
// totals; the first settings write, here at the close, ends in the error box as a refused
// file does.
TEST_F(MonitorTest, RootMakesNoFolderInAnotherUsersHome) {
  if (::geteuid() != 0) {
    ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to give a folder to another user");
  }
  namespace fs = std::filesystem;
  constexpr uid_t kNobody = 65534;
  const std::string home = Dir + "home";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  Executable = Dir + "bin/zelmora";  // the installed copy: its folders are in the home
  User.ConfigHome = "";
  User.StateHome = "";
  Start();
  EXPECT_TRUE(fs::is_empty(home));
  try {
    Form->FormDestroy();
    ADD_FAILURE() << "the write went through";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot write to " + home + "/.config/zelmora/Config.ini");
  }
  EXPECT_TRUE(fs::is_empty(home));
}

// Zelmora started at login before the VPN it watches connects: the stored connection is
// taken when it appears, unless the user chose another one in between.
TEST_F(MonitorTest, AStoredConnectionThatAppearsLaterBecomesTheSelection) {
  struct Case {
    const char* what;
    const char* stored;
    const char* chosenMeanwhile;  // nullptr: none
    std::string selection;        // after wg0 appeared
  };
  const Case cases[] = {
      {"taken", "wg0", nullptr, "wg0"},
      {"taken in the stored letter case", "WG0", nullptr, "WG0"},
      {"the user's choice goes first", "wg0", "eth0", "eth0"},
      {"another name is not taken", "wg1", nullptr, NoNetworkText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = std::string("[Graph]\r\nVerbindung=") + c.stored + "\r\n";
    Settings(settings);
    const TMIBIfArray before{Row("lo", 0, 0, 1), Row("eth0", 0, 0, 2)};
    Start(before, {before,
                   {Row("lo", 0, 0, 1), Row("eth0", 0, 0, 2), Row("wg0", 500, 500, 5)},
                   {Row("lo", 0, 0, 1), Row("eth0", 0, 0, 2), Row("wg0", 800, 900, 5)}});
    EXPECT_EQ(Form->ComboBox1.Text(), NoNetworkText());
    if (c.chosenMeanwhile != nullptr) {
      Form->ComboBox1.SetText(c.chosenMeanwhile);
      Form->ComboBox1Change();
    }
    Form->Timer2Timer();
    Form->Label5.SetCaption("1,5Mbps");
    ScaleDivisor = 24;
    Form->Timer2Timer();  // wg0 appears
    EXPECT_EQ(Form->ComboBox1.Items().IndexOf("wg0"), 2);
    EXPECT_EQ(Form->ComboBox1.Text(), c.selection);
    EXPECT_EQ(SelectedConnection, c.selection);
    EXPECT_EQ(Form->ComboBox1.Hint(), c.selection);
    const bool taken = c.chosenMeanwhile == nullptr && c.selection != NoNetworkText();
    EXPECT_EQ(Form->Label5.Caption(), taken ? "64Kbps" : "1,5Mbps");
    EXPECT_EQ(ScaleDivisor, taken ? 1 : 24);
    Form->Timer2Timer();
    EXPECT_EQ(RateIn, taken ? 300 : 0);
    EXPECT_EQ(RateOut, taken ? 400 : 0);
    // Taking it writes nothing: the settings hold it already.
    if (c.chosenMeanwhile == nullptr) {
      EXPECT_EQ(Stored("Graph", "Verbindung"), c.stored);
      std::ifstream in(ConfigPath(), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), settings);
    }
    Form.reset();
    RateIn = RateOut = 0;
  }
}

// Interface names are case-sensitive: a stored connection shows the interface of exactly
// that name; one whose name differs only in letter case stands in for it only while no
// interface has that exact name, and gives way once one appears.
TEST_F(MonitorTest, AStoredConnectionShowsTheInterfaceOfItsExactName) {
  struct Case {
    const char* what;
    const char* stored;
    TMIBIfArray start;
    std::vector<TMIBIfArray> later;  // one tick each
    std::int32_t rateIn;             // after the last tick
  };
  const MIB_IFROW lower = Row("eth0", 0, 0, 2);
  const MIB_IFROW upper = Row("ETH0", 0, 0, 3);
  const Case cases[] = {
      {"both listed, the upper-case one stored",
       "ETH0",
       {lower, upper},
       {{Row("eth0", 100, 0, 2), Row("ETH0", 700, 0, 3)}},
       700},
      {"both listed, the lower-case one stored",
       "eth0",
       {lower, upper},
       {{Row("eth0", 100, 0, 2), Row("ETH0", 700, 0, 3)}},
       100},
      {"only another letter case listed", "ETH0", {lower}, {{Row("eth0", 100, 0, 2)}}, 100},
      {"the exact name appears later",
       "ETH0",
       {lower},
       {{lower, Row("ETH0", 700, 0, 3)}, {Row("eth0", 100, 0, 2), Row("ETH0", 750, 0, 3)}},
       50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings(std::string("[Graph]\r\nVerbindung=") + c.stored + "\r\n");
    Start(c.start, c.later);
    EXPECT_EQ(Form->ComboBox1.Text(), c.stored);
    EXPECT_EQ(SelectedConnection, c.stored);
    for (std::size_t i = 0; i < c.later.size(); ++i) Form->Timer2Timer();
    EXPECT_EQ(RateIn, c.rateIn);
    Form.reset();
    RateIn = RateOut = 0;
  }
}

TEST_F(MonitorTest, ASamplingTickFollowsTheComboBoxText) {
  Start({Row("lo", 1000, 1000), Row("enp3s0", 0, 0)},
        {{Row("lo", 1600, 1300), Row("enp3s0", 5000, 7000)},
         {Row("lo", 1700, 1500), Row("enp3s0", 5100, 7300)}});
  Form->ComboBox1.SetText("ENP3S0");
  Form->Timer2Timer();
  EXPECT_EQ(RateIn, 5000);
  EXPECT_EQ(RateOut, 7000);
  Form->ComboBox1.SetText("lo");
  Form->Timer2Timer();
  EXPECT_EQ(RateIn, 100);
  EXPECT_EQ(TrendOut, 2);
  EXPECT_TRUE(Form->Timer2.Enabled());
}

// At the smallest width the combo box shows "No network selected" ("Kein Netzwerk
// ausgewählt") whole, and the rate labels their longest texts, in the desktop faces of GNOME
// (Cantarell), KDE (Noto Sans) and a bare Debian or Xfce (DejaVu Sans) at the designed 11
// pixels, in both languages. A face that is not installed is left out; scripts/install-deps
// installs all three.
TEST_F(MonitorTest, TheDesignedTextsFitAtTheSmallestWidthInTheDesktopFaces) {
  ForEachFaceAndLanguage([&](const char* family) {
    SCOPED_TRACE(std::string(family) + " " + NoNetworkText());
    Start();
    Form->Show();
    auto& box = *static_cast<QComboBox*>(Form->ComboBox1.Widget().Widget.data());
    Form->ComboBox1.SetText(NoNetworkText());
    QApplication::processEvents();
    QLineEdit& edit = *box.lineEdit();
    EXPECT_EQ(edit.font().pixelSize(), 11);
    // QLineEdit keeps 2 pixels free on either side of its text, and one for the cursor.
    const int room = edit.contentsRect().width() - edit.textMargins().left() -
                     edit.textMargins().right() - 2 * 2 - 1;
    EXPECT_LE(edit.fontMetrics().horizontalAdvance(edit.text()), room)
        << edit.text().toStdString() << " in " << QFontInfo(edit.font()).family().toStdString();
    const std::string rate = Tr("MonitorWindow", "Traffic out  ") + "1023 KB/s";
    Form->Label4.SetCaption(rate);
    QWidget& label = *Form->Label4.Widget().Widget;
    EXPECT_EQ(label.font().pixelSize(), 11);
    EXPECT_LE(label.fontMetrics().horizontalAdvance(FromAnsi(rate)), 161) << rate;
    Form->Hide();
    Form.reset();
  });
}

}  // namespace
}  // namespace zelmora
