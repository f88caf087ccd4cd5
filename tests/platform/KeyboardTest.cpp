// Zelmora - network traffic monitor. Tests of what the keyboard reaches: Tab visits the tab
// stops in their tab order, a focused panel shows a focus mark over its picture (and only
// then), and the Menu key or Shift+F10 opens a control's menu, whose items the arrow keys
// and Return pick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

namespace zelmora {
namespace {

// A picture in which every pixel differs from its neighbours, so that a mark shows anywhere.
class TPatternPanel final : public TPanel {
 public:
  using TPanel::TPanel;

 protected:
  void Paint() override {
    for (int y = 0; y < Height(); ++y) {
      for (int x = 0; x < Width(); ++x) {
        Canvas().Brush.SetColor(static_cast<TColor>(x * 7 + y * 1031 + 0x203040));
        Canvas().FillRect({x, y, x + 1, y + 1});
      }
    }
  }
};

QWidget& WidgetOf(TControl& control) { return *control.Widget().Widget; }

// Lets the event loop deliver what is queued until the condition holds, a bounded number of
// rounds.
template <class Condition>
bool DeliverUntil(Condition condition) {
  for (int round = 0; round < 50 && !condition(); ++round) QApplication::processEvents();
  return condition();
}

void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(&widget, &release);
}

// A key for whatever has the keyboard: an open menu, or else the focused widget.
void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::activePopupWidget();
  if (target == nullptr) target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "nothing has the keyboard";
  Press(*target, key, modifiers);
}

// A window as the monitor's: a combo box above two panels with a menu, and a label. The
// controls are put on the window in another order than their tab order.
class KeyboardTest : public testing::Test {
 protected:
  KeyboardTest() {
    Clicked.reserve(3);
    for (const char* caption : {"Linie", "3D", "Balken"}) {
      TMenuItem& item = Menu.Add(caption);
      item.OnClick = [this, caption] { Clicked.emplace_back(caption); };
    }
    Form.SetBounds(100, 100, 300, 220);
    Label.SetParent(&Form);
    Lower.SetParent(&Form);
    Box.SetParent(&Form);
    Upper.SetParent(&Form);
    Label.SetCaption("Traffic in");
    Box.SetBounds(0, 0, 120, 21);
    Upper.SetBounds(0, 30, 60, 40);
    Lower.SetBounds(0, 100, 60, 40);
    for (TPanel* panel : {&Upper, &Lower}) {
      panel->SetTabStop(true);
      panel->SetPopupMenu(&Menu);
    }
    Upper.SetTabOrder(0);
    Box.SetTabOrder(1);
    Lower.SetTabOrder(2);
    Form.SetActiveControl(Box);
    Form.Show();
    WidgetOf(Form).activateWindow();
    Active = DeliverUntil([this] { return Box.Focused(); });
  }
  ~KeyboardTest() override { Menu.Close(); }

  // The name of the control that has the focus.
  std::string FocusedControl() {
    for (const auto& [name, control] : {std::pair<const char*, TControl*>{"upper", &Upper},
                                        {"box", &Box},
                                        {"lower", &Lower},
                                        {"label", &Label}}) {
      if (control->Focused()) return name;
    }
    return "none";
  }

  TPopupMenu Menu;
  std::vector<std::string> Clicked;
  TForm Form;
  TLabel Label{&Form};
  TPatternPanel Lower{&Form};
  TComboBox Box{&Form};
  TPatternPanel Upper{&Form};
  bool Active = false;
};

TEST_F(KeyboardTest, TabVisitsTheTabStopsInTheirTabOrder) {
  ASSERT_TRUE(Active) << "the window did not become active with the focus in the box";
  EXPECT_TRUE(Upper.TabStop());
  EXPECT_FALSE(Label.TabStop());
  EXPECT_EQ(Upper.TabOrder(), 0);
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* focused;
  };
  const Step steps[] = {{Qt::Key_Tab, Qt::NoModifier, "lower"},
                        {Qt::Key_Tab, Qt::NoModifier, "upper"},  // round again
                        {Qt::Key_Tab, Qt::NoModifier, "box"},
                        {Qt::Key_Backtab, Qt::ShiftModifier, "upper"},
                        {Qt::Key_Backtab, Qt::ShiftModifier, "lower"}};
  for (const Step& step : steps) {
    PressKey(step.key, step.modifiers);
    EXPECT_EQ(FocusedControl(), step.focused);
  }
}

// A tab stop of ours takes the focus from the keyboard only: clicking a chart leaves the
// focus (and the text cursor) in the combo box, as before the charts were tab stops. (Qt
// moves the focus on a click by the widget's policy, and only for a click from the window
// system, which a test cannot send.)
TEST_F(KeyboardTest, AClickLeavesTheFocusWhereItWas) {
  EXPECT_EQ(WidgetOf(Upper).focusPolicy(), Qt::TabFocus);
  Upper.SetTabStop(false);
  EXPECT_EQ(WidgetOf(Upper).focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(Upper.TabStop());
  // A control that takes the focus on a click keeps that when it is made a tab stop.
  const Qt::FocusPolicy box = WidgetOf(Box).focusPolicy();
  Box.SetTabStop(true);
  EXPECT_EQ(WidgetOf(Box).focusPolicy(), box);
}

// The picture on the screen, as the widget paints it.
QImage Shown(TPanel& panel) {
  return WidgetOf(panel).grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Drawn(TPanel& panel) {
  const TPixelSurface& surface = panel.Canvas().Surface();
  return QImage(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(), surface.Height(),
                surface.Width() * 4, QImage::Format_RGB32)
      .copy();
}

// The pixels of the picture's outermost ring whose coordinates add up to an even number.
bool OnTheMark(const QImage& image, int x, int y) {
  const bool ring = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
  return ring && (x + y) % 2 == 0;
}

TEST_F(KeyboardTest, OnlyAFocusedPanelShowsTheFocusMark) {
  ASSERT_TRUE(Active);
  const QImage unfocused = Shown(Upper);
  const QImage drawn = Drawn(Upper);
  ASSERT_EQ(unfocused.size(), QSize(60, 40));
  EXPECT_EQ(unfocused, drawn) << "without the focus the screen shows exactly the picture";

  Upper.SetFocus();
  ASSERT_TRUE(Upper.Focused());
  const QImage focused = Shown(Upper);
  int marked = 0;
  for (int y = 0; y < focused.height(); ++y) {
    for (int x = 0; x < focused.width(); ++x) {
      const QRgb was = drawn.pixel(x, y);
      const QRgb expected = OnTheMark(focused, x, y) ? (was ^ 0x00FFFFFFu) : was;
      EXPECT_EQ(focused.pixel(x, y), expected) << x << "," << y;
      marked += focused.pixel(x, y) != was;
    }
  }
  EXPECT_EQ(marked, (2 * 60 + 2 * 38) / 2) << "every other pixel of the ring";
  EXPECT_EQ(Drawn(Upper), drawn) << "the mark is not part of the picture";

  Box.SetFocus();
  EXPECT_EQ(Shown(Upper), drawn) << "and it goes with the focus";
}

// How a menu is opened: by a key on the focused panel, or by the mouse.
enum class TOpening { ShiftF10, MenuKey, RightClick };

void Open(TOpening opening, TPanel& panel) {
  QWidget& widget = WidgetOf(panel);
  switch (opening) {
    case TOpening::ShiftF10:
      PressKey(Qt::Key_F10, Qt::ShiftModifier);
      break;
    case TOpening::MenuKey: {
      // What Qt makes of the Menu key for the focused widget.
      QContextMenuEvent request(QContextMenuEvent::Keyboard, widget.rect().center(),
                                widget.mapToGlobal(widget.rect().center()));
      QApplication::sendEvent(&widget, &request);
      break;
    }
    case TOpening::RightClick: {
      QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(7, 9),
                                widget.mapToGlobal(QPoint(7, 9)));
      QApplication::sendEvent(&widget, &request);
      break;
    }
  }
}

TEST_F(KeyboardTest, TheMenuOpensFromTheKeyboardAndTheArrowsAndReturnPick) {
  ASSERT_TRUE(Active);
  struct Case {
    TOpening opening;
    const char* name;
    const char* highlighted;  // when it opens
    std::vector<int> keys;    // then
  };
  const int down = Qt::Key_Down;
  const int enter = Qt::Key_Return;
  const Case cases[] = {
      {TOpening::ShiftF10, "Shift+F10", "Linie", {down, down, enter}},
      {TOpening::MenuKey, "Menu key", "Linie", {down, enter}},
      {TOpening::RightClick, "right-click", "", {down, down, down, enter}},
  };
  const std::vector<std::string> picked = {"Balken", "3D", "Balken"};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    Upper.SetFocus();
    Open(c.opening, Upper);
    ASSERT_TRUE(Menu.IsOpen()) << c.name;
    const QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    // The keyboard opens it in the middle of the panel; the mouse where it was clicked.
    const QPoint expected = c.opening == TOpening::RightClick
                                ? WidgetOf(Upper).mapToGlobal(QPoint(7, 9))
                                : WidgetOf(Upper).mapToGlobal(WidgetOf(Upper).rect().center());
    EXPECT_EQ(menu->pos(), expected) << c.name;
    EXPECT_EQ(Menu.Highlighted(), c.highlighted) << c.name;
    for (const int key : c.keys) PressKey(key);
    EXPECT_FALSE(Menu.IsOpen()) << c.name;
    ASSERT_EQ(Clicked.size(), k + 1) << c.name;
    EXPECT_EQ(Clicked.back(), picked[k]) << c.name;
  }
}

TEST_F(KeyboardTest, OtherKeysAndControlsWithoutAMenuOpenNone) {
  ASSERT_TRUE(Active);
  Upper.SetFocus();
  PressKey(Qt::Key_F10);
  PressKey(Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_FALSE(Menu.IsOpen());
  Upper.SetPopupMenu(nullptr);
  PressKey(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(Menu.IsOpen()) << "the menu was taken away";
  Lower.SetFocus();
  PressKey(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(Menu.IsOpen()) << "the other panel keeps it";
}

}  // namespace
}  // namespace zelmora
