// Zelmora - network traffic monitor. Tests of the on-screen combo box: completion of typed
// text, picks, and OnChange for the user's changes only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/StdCtrls.h"

namespace zelmora {
namespace {

class ComboBoxTest : public testing::Test {
 protected:
  ComboBoxTest() {
    for (const char* item : {"lo", "enp3s0", "enp0s31f6", "wlp2s0", "wlp2s0mon"}) Box.AddItem(item);
    Box.OnChange = [this] { Changes.push_back(Box.Text()); };
  }
  TComboBox Box;
  std::vector<std::string> Changes;
};

TEST_F(ComboBoxTest, TypingCompletesToTheFirstEntryThatBeginsWithIt) {
  struct Case {
    const char* typed;
    bool appended;
    const char* text;
  };
  const Case cases[] = {
      {"e", true, "enp3s0"}, {"ENP0", true, "ENP0s31f6"}, {"w", true, "wlp2s0"},
      {"x", true, "x"},      {"enp3s0", true, "enp3s0"},  {"en", false, "en"},
      {"lo", true, "lo"},    {"WLP2S0", true, "WLP2S0"},  {"wlp2s0m", true, "wlp2s0mon"},
  };
  for (const auto& c : cases) {
    Changes.clear();
    Box.UserTyped(c.typed, c.appended);
    EXPECT_EQ(Box.Text(), c.text) << c.typed;
    EXPECT_EQ(Changes, std::vector<std::string>{c.text}) << "one change, with the completed text";
  }
}

TEST_F(ComboBoxTest, APickChangesAndTheProgramsTextDoesNot) {
  Box.SetText("anything");
  EXPECT_TRUE(Changes.empty());
  Box.UserPicked(3);
  EXPECT_EQ(Changes, std::vector<std::string>{"wlp2s0"});
  Box.AddItem("late");
  EXPECT_EQ(Box.Text(), "wlp2s0") << "adding an entry leaves the text";
  EXPECT_EQ(Box.Items().Count(), 6);
  Box.UserPicked(7);
  EXPECT_EQ(Changes.size(), 1u) << "no such entry";
}

// Return or leaving the line after a pick is no change of the user's.
TEST_F(ComboBoxTest, ReturnOrLeavingTheLineIsNoChange) {
  Box.UserPicked(1);
  Changes.clear();
  QLineEdit* edit = Box.Widget().Widget->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &press);
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &leave);
  EXPECT_TRUE(Changes.empty());
  EXPECT_EQ(Box.Text(), "enp3s0");
}

// Keys as the window system delivers them: to the widget with the keyboard focus, which for
// an editable box is the box itself (its line passes the focus on to it), never the line.
// In the typed text "<" stands for Backspace, "^" for Home, ">" for End and "|" for Return.
void PressKeys(QWidget& focus, std::string_view keys) {
  for (const char c : keys) {
    int key = 0;
    QString text;
    if (c == '<') {
      key = Qt::Key_Backspace;
    } else if (c == '^') {
      key = Qt::Key_Home;
    } else if (c == '>') {
      key = Qt::Key_End;
    } else if (c == '|') {
      key = Qt::Key_Return;
      text = QStringLiteral("\r");
    } else {
      key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0');
      text = QChar::fromLatin1(c);
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&focus, &release);
  }
}

// Only typing at the end of the line completes it: Backspace takes away what the user does
// not want, an edit in the middle changes only what it touches, and neither fills in again.
TEST_F(ComboBoxTest, RealKeysCompleteOnlyTypingAtTheEnd) {
  struct Case {
    const char* start;  // the program's text before the keys
    const char* keys;
    const char* text;
    const char* selected;  // the filled-in part, which the next key replaces
    int cursor;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"", "e", "enp3s0", "np3s0", 6, {"enp3s0"}},
      {"", "enp0", "enp0s31f6", "s31f6", 9, {"enp3s0", "enp3s0", "enp3s0", "enp0s31f6"}},
      {"", "e<", "e", "", 1, {"enp3s0", "e"}},
      {"", "e<<", "", "", 0, {"enp3s0", "e", ""}},
      {"wlp2s0", ">m<", "wlp2s0m", "", 7, {"wlp2s0mon", "wlp2s0m"}},
      {"wlp2s0", ">m<<", "wlp2s0", "", 6, {"wlp2s0mon", "wlp2s0m", "wlp2s0"}},
      {"np3", "^e", "enp3", "", 1, {"enp3"}},
      {"wlp2s", "^x<", "wlp2s", "", 0, {"xwlp2s", "wlp2s"}},
      {"", "l|", "lo", "o", 2, {"lo"}},
  };
  QComboBox& box = *static_cast<QComboBox*>(Box.Widget().Widget.data());
  QLineEdit& edit = *box.lineEdit();
  ASSERT_EQ(edit.focusProxy(), &box) << "keys reach the line through the box";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + c.keys);
    Box.SetText(c.start);
    Changes.clear();
    PressKeys(box, c.keys);
    EXPECT_EQ(Box.Text(), c.text);
    EXPECT_EQ(ToAnsi(edit.selectedText()), c.selected);
    EXPECT_EQ(edit.cursorPosition(), c.cursor);
    EXPECT_EQ(Changes, c.changes);
  }
}

TEST_F(ComboBoxTest, TextIsWindows1252) {
  Box.SetText("Kein Netzwerk ausgew\xE4hlt \x80");
  EXPECT_EQ(Box.Text(), "Kein Netzwerk ausgew\xE4hlt \x80");
}

}  // namespace
}  // namespace zelmora
