// Zelmora - network traffic monitor. Tests of the on-screen combo box: completion of typed
// text, picks, and OnChange for the user's changes only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/StdCtrls.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {
namespace {

// The order of the entries matters: "enp3s0" stands before "enp0s31f6", so a typed "e" completes
// to the former, and "wlp2s0" is itself the beginning of "wlp2s0mon".
class ComboBoxTest : public testing::Test {
 protected:
  ComboBoxTest() {
    for (const char* item : {"lo", "enp3s0", "enp0s31f6", "wlp2s0", "wlp2s0mon"}) Box.AddItem(item);
    // Records the text as it stands during the call, so a change reported before the completion
    // would show up as the bare typed text.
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
  // Completion ignores case but keeps the typed letters: "ENP0" takes only "s31f6" from its entry.
  // With appended false, "en" stays as typed although two entries begin with it.
  const Case cases[] = {
      {"e", true, "enp3s0"},        {"ENP0", true, "ENP0s31f6"}, {"w", true, "wlp2s0"},
      {"x", true, "x"},             {"enp3s0", true, "enp3s0"},  {"en", false, "en"},
      {"lo", true, "lo"},           {"WLP2S0", true, "WLP2S0"}, {"wlp2s0m", true, "wlp2s0mon"},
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
  // Six entries have the indices 0 to 5, so 7 picks nothing, and the one change counted is still
  // the pick of "wlp2s0".
  Box.UserPicked(7);
  EXPECT_EQ(Changes.size(), 1u) << "no such entry";
}

// Return or leaving the line after a pick is no change of the user's.
TEST_F(ComboBoxTest, ReturnOrLeavingTheLineIsNoChange) {
  // The pick reports a change of its own, which must not count below.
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

TEST_F(ComboBoxTest, TextIsWindows1252) {
  // In Windows-1252, E4 is a-umlaut and 80 the euro sign; neither byte is valid UTF-8 here.
  Box.SetText("Kein Netzwerk ausgew\xE4hlt \x80");
  EXPECT_EQ(Box.Text(), "Kein Netzwerk ausgew\xE4hlt \x80");
}

}  // namespace
}  // namespace zelmora
