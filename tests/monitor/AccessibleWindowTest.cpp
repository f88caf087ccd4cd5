// Zelmora - network traffic monitor. Tests of the monitor window as a screen reader and the
// keyboard meet it: the names, texts and descriptions that assistive technology reads
// through Qt's accessibility interfaces, following every display tick; the tab order; and
// the view menu from the keyboard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <string>

#include "LanguageScope.h"
#include "monitor/MonitorFixture.h"
#include "platform/ControlsPrivate.h"

namespace zelmora {
namespace {

using test::MonitorTest;
using test::TLanguageScope;

QAccessibleInterface* AccessibleOf(TControl& control) {
  return QAccessible::queryAccessibleInterface(control.Widget().Widget);
}

// Role and the text of one kind, as a screen reader gets them.
struct TRead {
  QAccessible::Role Role;
  std::string Text;
  bool operator==(const TRead&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TRead& read) {
  return out << "role " << read.Role << " \"" << read.Text << "\"";
}
TRead Read(TControl& control, QAccessible::Text kind = QAccessible::Name) {
  QAccessibleInterface* accessible = AccessibleOf(control);
  if (accessible == nullptr) return {QAccessible::NoRole, "<none>"};
  return {accessible->role(), accessible->text(kind).toStdString()};
}

// In each language, every text in it (UTF-8, as AT-SPI passes it on).
TEST_F(MonitorTest, AScreenReaderFindsEveryTextAndControlOfTheWindow) {
  struct TCase {
    TLanguage Language;
    const char* Connection;
    const char* NoNetwork;
    const char* Description;
  };
  const TCase cases[] = {
      {TLanguage::English, "Connection", "No network selected",
       "Latest value 0, range 0 to 100, scale 64Kbps"},
      {TLanguage::German, "Verbindung", "Kein Netzwerk ausgew\xC3\xA4hlt",
       "Letzter Wert 0, Bereich 0 bis 100, Skala 64Kbps"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Connection);
    const TLanguageScope language(c.Language);
    Start();
    EXPECT_EQ(Read(*Form), (TRead{QAccessible::Window, "Zelmora V.1.2"}));
    EXPECT_EQ(Read(Form->ComboBox1), (TRead{QAccessible::ComboBox, c.Connection}));
    EXPECT_EQ(Read(Form->ComboBox1, QAccessible::Value),
              (TRead{QAccessible::ComboBox, c.NoNetwork}));
    EXPECT_EQ(Read(Form->Label4), (TRead{QAccessible::StaticText, "Traffic out"}));
    EXPECT_EQ(Read(Form->Label3), (TRead{QAccessible::StaticText, "Traffic in"}));
    EXPECT_EQ(Read(Form->QuiloTrend7), (TRead{QAccessible::Graphic, "Traffic out"}));
    EXPECT_EQ(Read(Form->QuiloTrend8), (TRead{QAccessible::Graphic, "Traffic in"}));
    EXPECT_EQ(Read(Form->Label5), (TRead{QAccessible::StaticText, "64Kbps"}));
    EXPECT_EQ(Read(Form->Label6), (TRead{QAccessible::StaticText, "64Kbps"}));
    EXPECT_EQ(Read(Form->QuiloTrend7, QAccessible::Description),
              (TRead{QAccessible::Graphic, c.Description}));
    // The scale label is read inside its chart.
    QAccessibleInterface* chart = AccessibleOf(Form->QuiloTrend8);
    ASSERT_NE(chart, nullptr);
    EXPECT_GE(chart->indexOfChild(AccessibleOf(Form->Label6)), 0);
    Form.reset();
  }
}

// Each display tick changes what the labels and charts show, and a screen reader reads the
// new texts (the names of the labels, the descriptions of the charts) at once.
TEST_F(MonitorTest, WhatAScreenReaderReadsFollowsEveryDisplayTick) {
  struct Case {
    std::int32_t rateIn, rateOut;
    const char* out;
    const char* in;
    const char* scale;
    const char* upper;  // the charts' descriptions
    const char* lower;
  };
  const Case cases[] = {
      {0, 0, "Traffic out  0 Byte/s", "Traffic in  0 Byte/s", "64Kbps",
       "Latest value 0, range 0 to 100, scale 64Kbps",
       "Latest value 0, range 0 to 100, scale 64Kbps"},
      {30000, 567300, "Traffic out  554 KB/s", "Traffic in  29 KB/s", "10Mbps",
       "Latest value 36, range 0 to 100, scale 10Mbps",
       "Latest value 1, range 0 to 100, scale 10Mbps"},
      {61250000, 30000000, "Traffic out  28 MB/s", "Traffic in  58 MB/s", "1Gbps",
       "Latest value 19, range 0 to 100, scale 1Gbps",
       "Latest value 39, range 0 to 100, scale 1Gbps"},
      {2000, 6000, "Traffic out  5 KB/s", "Traffic in  1 KB/s", "64Kbps",
       "Latest value 60, range 0 to 100, scale 64Kbps",
       "Latest value 20, range 0 to 100, scale 64Kbps"},
  };
  Start();
  for (const Case& c : cases) {
    DisplayTick(c.rateIn, c.rateOut);
    EXPECT_EQ(Read(Form->Label4).Text, c.out);
    EXPECT_EQ(Read(Form->Label3).Text, c.in);
    EXPECT_EQ(Read(Form->Label5).Text, c.scale);
    EXPECT_EQ(Read(Form->Label6).Text, c.scale);
    EXPECT_EQ(Read(Form->QuiloTrend7, QAccessible::Description).Text, c.upper);
    EXPECT_EQ(Read(Form->QuiloTrend8, QAccessible::Description).Text, c.lower);
  }
  // A new connection puts the scale back on its first step: the charts say so at once.
  Form->ComboBox1.UserPicked(0);
  EXPECT_EQ(Read(Form->ComboBox1, QAccessible::Value).Text, "lo");
  EXPECT_EQ(Read(Form->QuiloTrend7, QAccessible::Description).Text,
            "Latest value 60, range 0 to 100, scale 64Kbps");
}

// Lets the event loop deliver what is queued until the condition holds, a bounded number of
// rounds (the window's timers tick once a second, so none comes between).
template <class Condition>
bool DeliverUntil(Condition condition) {
  for (int round = 0; round < 50 && !condition(); ++round) QApplication::processEvents();
  return condition();
}

// A key for whatever has the keyboard: the open menu, or else the focused widget.
void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::activePopupWidget();
  if (target == nullptr) target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "nothing has the keyboard";
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

// The window opens with the focus in the combo box; Tab goes on in the description's tab
// order (the upper chart 0, the combo box 1, the lower chart 2), and on a chart Shift+F10,
// the arrow keys and Return choose a view as the mouse does.
TEST_F(MonitorTest, TheKeyboardReachesTheChartsAndTheViewMenu) {
  Start();
  Form->Show();
  Form->Widget().Widget->activateWindow();
  ASSERT_TRUE(DeliverUntil([this] { return Form->ComboBox1.Focused(); }))
      << "the window did not open with the focus in the combo box";
  PressKey(Qt::Key_Tab);
  EXPECT_TRUE(Form->QuiloTrend8.Focused()) << "tab order 2 after 1";
  PressKey(Qt::Key_Tab);
  EXPECT_TRUE(Form->QuiloTrend7.Focused()) << "round to tab order 0";
  PressKey(Qt::Key_Tab);
  EXPECT_TRUE(Form->ComboBox1.Focused());
  PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(Form->QuiloTrend7.Focused());

  PressKey(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(Form->PopupMenu1.IsOpen());
  EXPECT_EQ(Form->PopupMenu1.Highlighted(), "Line");
  for (const int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) PressKey(key);
  EXPECT_FALSE(Form->PopupMenu1.IsOpen());
  EXPECT_EQ(Stored("Graph", "Style"), "Balken");
  EXPECT_EQ(Form->QuiloTrend7.Style(), TTrendStyle::tsBar);
  EXPECT_TRUE(Form->Balken1.Checked());
  EXPECT_TRUE(Form->QuiloTrend7.Focused()) << "the focus comes back to the chart";
  Form->Hide();
}

}  // namespace
}  // namespace zelmora
