// Zelmora - network traffic monitor. Tests of what the controls tell assistive technology
// through Qt's accessibility interfaces (what the AT-SPI bridge passes on to a screen
// reader): roles, names, values and descriptions, and the events that announce a change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "platform/ControlsPrivate.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

namespace zelmora {
namespace {

QAccessibleInterface& AccessibleOf(TControl& control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control.Widget().Widget);
  if (accessible == nullptr) throw std::runtime_error("no accessible interface");
  return *accessible;
}

std::string Text(TControl& control, QAccessible::Text kind) {
  return AccessibleOf(control).text(kind).toStdString();
}

// A panel that describes itself in words a test sets.
class TDescribedPanel final : public TPanel {
 public:
  std::string Description;
  [[nodiscard]] std::string AccessibleDescription() const override { return Description; }

 protected:
  void Paint() override {
    Canvas().Brush.SetColor(clWhite);
    Canvas().FillRect(ClientRect());
  }
};

TEST(Accessibility, ALabelIsStaticTextNamedByWhatItShows) {
  TLabel label;
  label.SetCaption("Traffic out");
  EXPECT_EQ(AccessibleOf(label).role(), QAccessible::StaticText);
  EXPECT_EQ(Text(label, QAccessible::Name), "Traffic out");
  label.SetCaption("Traffic in  554 KB/s");
  EXPECT_EQ(Text(label, QAccessible::Name), "Traffic in  554 KB/s") << "follows every change";
  label.SetCaption("\xE4 1 KB/s");  // Windows-1252 inside the program
  EXPECT_EQ(AccessibleOf(label).text(QAccessible::Name), QStringLiteral(u"\u00E4 1 KB/s"));
}

TEST(Accessibility, APanelIsAGraphicWithItsNameAndItsOwnDescription) {
  TDescribedPanel panel;
  panel.SetBounds(0, 0, 40, 20);
  panel.SetAccessibleName("Traffic out");
  panel.Description = "Latest value 7";
  QAccessibleInterface& accessible = AccessibleOf(panel);
  EXPECT_EQ(accessible.role(), QAccessible::Graphic);
  EXPECT_EQ(Text(panel, QAccessible::Name), "Traffic out");
  EXPECT_EQ(panel.AccessibleName(), "Traffic out");
  EXPECT_EQ(Text(panel, QAccessible::Description), "Latest value 7");
  panel.Description = "Latest value 8";
  EXPECT_EQ(Text(panel, QAccessible::Description), "Latest value 8") << "read when asked for";
}

// The description is announced after a paint, and only when it changed: the charts are
// painted every second, mostly with the same description. (Qt passes the events on only
// while assistive technology listens, which the offscreen platform never does; the AT-SPI
// end-to-end check sees them arrive.)
TEST(Accessibility, APanelAnnouncesANewDescriptionAfterItsPaint) {
  TDescribedPanel panel;
  panel.SetBounds(0, 0, 40, 20);
  struct Step {
    const char* description;
    int announced;  // changes announced so far
  };
  const Step steps[] = {{"", 0},  // nothing to say yet: nothing new
                        {"Latest value 7", 1},
                        {"Latest value 7", 1},
                        {"Latest value 9", 2},
                        {"Latest value 9", 2},
                        {"Latest value 7", 3}};
  for (const Step& step : steps) {
    panel.Description = step.description;
    panel.PaintHandler();
    EXPECT_EQ(panel.DescriptionChanges(), step.announced) << step.description;
  }
}

TEST(Accessibility, TheComboBoxHasItsNameAndItsTextAsValue) {
  TComboBox box;
  for (const char* item : {"lo", "enp3s0"}) box.AddItem(item);
  box.SetAccessibleName("Connection");
  box.SetText("enp3s0");
  box.SetHint("enp3s0");
  QAccessibleInterface& accessible = AccessibleOf(box);
  EXPECT_EQ(accessible.role(), QAccessible::ComboBox);
  EXPECT_EQ(Text(box, QAccessible::Name), "Connection");
  EXPECT_EQ(Text(box, QAccessible::Value), "enp3s0");
  EXPECT_EQ(Text(box, QAccessible::Description), "enp3s0") << "the hint";
  EXPECT_TRUE(accessible.state().editable);
  box.SetText("Kein Netzwerk ausgew\xE4hlt");
  EXPECT_EQ(accessible.text(QAccessible::Value), QStringLiteral(u"Kein Netzwerk ausgew\u00E4hlt"));

  // Its children, as with Qt's own: the drop-down list with the entries, then the line.
  ASSERT_EQ(accessible.childCount(), 2);
  QAccessibleInterface* list = accessible.child(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(accessible.indexOfChild(list), 0);
  QAccessibleInterface* line = accessible.child(1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->role(), QAccessible::EditableText);
  EXPECT_EQ(accessible.indexOfChild(line), 1);

  // A screen reader can open the list.
  QAccessibleActionInterface* actions = accessible.actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
}

TEST(Accessibility, AFormIsAWindowNamedByItsCaption) {
  TForm form;
  form.SetCaption("Zelmora V.1.2");
  EXPECT_EQ(AccessibleOf(form).role(), QAccessible::Window);
  EXPECT_EQ(Text(form, QAccessible::Name), "Zelmora V.1.2");
}

}  // namespace
}  // namespace zelmora
