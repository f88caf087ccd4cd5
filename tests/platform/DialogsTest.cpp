// Zelmora - network traffic monitor. Tests of the input dialog, answered as a user answers
// it: typing into its fields, Enter, Escape, the buttons, the window's close button, Tab and
// the labels' mnemonics; and what it tells a screen reader.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/Dialogs.h"
#include "platform/Dispatch.h"
#include "platform/Forms.h"

namespace zelmora {
namespace {

// Lets the event loop deliver what is queued until the condition holds, a bounded number of
// rounds.
template <class Condition>
bool DeliverUntil(Condition condition) {
  for (int round = 0; round < 50 && !condition(); ++round) QApplication::processEvents();
  return condition();
}

// The open dialog as a user finds it.
struct TOpenDialog {
  QDialog& Dialog;
  std::vector<QLineEdit*> Edits;  // the fields' edits, top to bottom

  [[nodiscard]] QPushButton* Button(const QString& name) const {
    for (QPushButton* button : Dialog.findChildren<QPushButton*>()) {
      if (QString(button->text()).remove(QLatin1Char('&')) == name) return button;
    }
    return nullptr;
  }
  // Types text over the field's whole text, one key at a time.
  void Type(std::size_t field, const QString& text) const {
    QLineEdit& edit = *Edits.at(field);
    edit.setFocus();
    edit.selectAll();
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
  // A key for the widget with the focus, as the keyboard sends it (shortcuts first).
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "nothing has the keyboard";
    QTest::keyClick(focused, key, modifiers);
  }
  // The name of the field (its index) or button that has the focus.
  [[nodiscard]] std::string Focused() const {
    const QWidget* focused = QApplication::focusWidget();
    for (std::size_t i = 0; i < Edits.size(); ++i) {
      if (Edits[i] == focused) return "field " + std::to_string(i);
    }
    if (const auto* button = qobject_cast<const QPushButton*>(focused)) {
      return QString(button->text()).remove(QLatin1Char('&')).toStdString();
    }
    return "none";
  }
  // The visible label that shows text, if any.
  [[nodiscard]] const QLabel* LabelShowing(const QString& text) const {
    for (const QLabel* label : Dialog.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == text) return label;
    }
    return nullptr;
  }
};

// Opens the dialog and lets user answer it once it is open and active; the answer must close
// it. Returns what InputQuery returns.
bool Answer(std::vector<TInputField>& fields, const std::function<void(TOpenDialog&)>& user,
            const TInputValidator& validate = {}, TForm* owner = nullptr) {
  bool seen = false;
  QObject scope;  // ends the timer with this call, should no dialog open
  QTimer::singleShot(0, &scope, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    seen = true;
    EXPECT_TRUE(DeliverUntil([dialog] { return dialog->isActiveWindow(); }))
        << "the dialog did not become the active window";
    const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
    TOpenDialog open{*dialog, {edits.begin(), edits.end()}};
    user(open);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog is still open after the user's answer";
      dialog->done(QDialog::Rejected);
    }
  });
  const bool result = InputQuery("Kontingent f\xFCr eth0", fields, validate, owner);
  EXPECT_TRUE(seen) << "no modal dialog opened";
  return result;
}

// An allowance and a billing day, with texts only Windows-1252 has (the euro sign is 0x80
// there and U+20AC in Unicode, not U+0080 as in Latin-1).
std::vector<TInputField> TwoFields() {
  return {{"&Kontingent in GB (10^9 Byte):", "Kontingent in \x80-Gigabyte", "12,5 \x80"},
          {"Abrechnungs&tag (1 bis 28):", "Abrechnungstag f\xFCr den Monat", "1"}};
}

std::vector<std::string> Values(const std::vector<TInputField>& fields) {
  std::vector<std::string> values;
  for (const TInputField& field : fields) values.push_back(field.Value);
  return values;
}

TEST(InputQuery, ReturnsTheTypedTextsAtOkAndNothingOtherwise) {
  const std::vector<std::string> unchanged = Values(TwoFields());
  struct Case {
    const char* name;
    std::function<void(TOpenDialog&)> user;
    bool ok;
    std::vector<std::string> values;
  };
  const auto typeBoth = [](TOpenDialog& open) {
    open.Type(0, QStringLiteral(u"7,25 \u00E4\u20AC"));
    open.Type(1, QStringLiteral(u"15"));
  };
  const Case cases[] = {
      {"Enter",
       [&](TOpenDialog& open) {
         typeBoth(open);
         TOpenDialog::Press(Qt::Key_Return);
       },
       true,
       {"7,25 \xE4\x80", "15"}},
      {"OK clicked on what was shown",
       [](TOpenDialog& open) { QTest::mouseClick(open.Button("OK"), Qt::LeftButton); }, true,
       unchanged},
      {"Escape",
       [&](TOpenDialog& open) {
         typeBoth(open);
         TOpenDialog::Press(Qt::Key_Escape);
       },
       false, unchanged},
      {"Cancel clicked",
       [&](TOpenDialog& open) {
         typeBoth(open);
         QTest::mouseClick(open.Button("Cancel"), Qt::LeftButton);
       },
       false, unchanged},
      {"window closed",
       [&](TOpenDialog& open) {
         typeBoth(open);
         open.Dialog.close();
       },
       false, unchanged},
  };
  for (const Case& c : cases) {
    std::vector<TInputField> fields = TwoFields();
    const bool ok = Answer(fields, [&](TOpenDialog& open) {
      ASSERT_EQ(open.Edits.size(), 2u) << c.name;
      // What the program set, as the user reads it.
      EXPECT_EQ(open.Edits[0]->text(), QStringLiteral(u"12,5 \u20AC")) << c.name;
      EXPECT_EQ(open.Edits[1]->text(), QStringLiteral(u"1")) << c.name;
      EXPECT_EQ(open.Dialog.windowTitle(), QStringLiteral(u"Kontingent f\u00FCr eth0")) << c.name;
      c.user(open);
    });
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(Values(fields), c.values) << c.name;
  }
}

// The validator of a billing day: the second field holds a day from 1 to 28.
std::string BillingDayProblem(const std::vector<std::string>& values) {
  if (values.size() != 2) throw std::logic_error("two fields expected");
  const std::string& day = values[1];
  const bool valid = day.size() <= 2 && !day.empty() &&
                     day.find_first_not_of("0123456789") == std::string::npos &&
                     std::stoi(day) >= 1 && std::stoi(day) <= 28;
  return valid ? "" : "Der Abrechnungstag liegt zwischen 1 und 28, nicht bei \xBB" + day + "\xAB.";
}

TEST(InputQuery, AValidatorsMessageKeepsTheDialogOpenUntilTheTextsPass) {
  std::vector<std::vector<std::string>> asked;
  const TInputValidator validate = [&](const std::vector<std::string>& values) {
    asked.push_back(values);
    return BillingDayProblem(values);
  };
  std::vector<TInputField> fields = TwoFields();
  const bool ok = Answer(
      fields,
      [](TOpenDialog& open) {
        const QString message = QStringLiteral(
            u"Der Abrechnungstag liegt zwischen 1 und 28, nicht bei \u00BB31\u00AB.");
        open.Type(1, QStringLiteral(u"31"));
        TOpenDialog::Press(Qt::Key_Return);
        ASSERT_TRUE(open.Dialog.isVisible()) << "closed despite the message";
        EXPECT_EQ(QApplication::activeModalWidget(), &open.Dialog);
        EXPECT_NE(open.LabelShowing(message), nullptr) << "the message is not shown";
        EXPECT_EQ(open.Focused(), "field 0");
        // What a screen reader reads with the focused field.
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(open.Edits[0]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text(QAccessible::Description), message);

        open.Type(1, QStringLiteral(u"28"));
        TOpenDialog::Press(Qt::Key_Return);
      },
      validate);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Values(fields), (std::vector<std::string>{"12,5 \x80", "28"}));
  EXPECT_EQ(asked,
            (std::vector<std::vector<std::string>>{{"12,5 \x80", "31"}, {"12,5 \x80", "28"}}));
}

// A validator that fails is reported as any handler's failure; the dialog stays for another
// try rather than the failure tearing through the dialog's event loop.
TEST(InputQuery, AValidatorThatThrowsIsReportedAndTheDialogStays) {
  std::vector<std::string> shown;
  SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
  int calls = 0;
  const TInputValidator validate = [&](const std::vector<std::string>&) -> std::string {
    if (++calls == 1) throw std::runtime_error("kein Speicher");
    return "";
  };
  std::vector<TInputField> fields = TwoFields();
  const bool ok = Answer(
      fields,
      [](TOpenDialog& open) {
        open.Type(1, QStringLiteral(u"3"));
        TOpenDialog::Press(Qt::Key_Return);
        ASSERT_TRUE(open.Dialog.isVisible());
        TOpenDialog::Press(Qt::Key_Return);
      },
      validate);
  SetErrorHandler(nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(shown, (std::vector<std::string>{"kein Speicher"}));
  EXPECT_EQ(Values(fields), (std::vector<std::string>{"12,5 \x80", "3"}));
}

TEST(InputQuery, EditsAndButtonsAreNamedForScreenReaders) {
  std::vector<TInputField> fields = TwoFields();
  const bool ok = Answer(fields, [](TOpenDialog& open) {
    ASSERT_EQ(open.Edits.size(), 2u);
    const QString names[] = {QStringLiteral(u"Kontingent in \u20AC-Gigabyte"),
                             QStringLiteral(u"Abrechnungstag f\u00FCr den Monat")};
    for (std::size_t i = 0; i < 2; ++i) {
      QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(open.Edits[i]);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->role(), QAccessible::EditableText);
      EXPECT_EQ(edit->text(QAccessible::Name), names[i]) << i;
    }
    for (const char* name : {"OK", "Cancel"}) {
      QPushButton* button = open.Button(QString::fromLatin1(name));
      ASSERT_NE(button, nullptr) << name;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->role(), QAccessible::Button);
      EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), name);
    }
    TOpenDialog::Press(Qt::Key_Escape);
  });
  EXPECT_FALSE(ok);
}

TEST(InputQuery, TabRunsFieldByFieldThenOkThenCancelAndMnemonicsReachTheirFields) {
  std::vector<TInputField> fields = TwoFields();
  fields.push_back({"&Notiz:", "Notiz", ""});
  const bool ok = Answer(fields, [](TOpenDialog& open) {
    EXPECT_EQ(open.Focused(), "field 0") << "where the dialog opens";
    for (const char* next : {"field 1", "field 2", "OK", "Cancel"}) {
      TOpenDialog::Press(Qt::Key_Tab);
      EXPECT_EQ(open.Focused(), next);
    }
    for (const char* previous : {"OK", "field 2", "field 1", "field 0"}) {
      TOpenDialog::Press(Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_EQ(open.Focused(), previous);
    }
    struct Mnemonic {
      Qt::Key key;
      const char* focused;
    };
    for (const Mnemonic& m : {Mnemonic{Qt::Key_T, "field 1"}, Mnemonic{Qt::Key_N, "field 2"},
                              Mnemonic{Qt::Key_K, "field 0"}}) {
      TOpenDialog::Press(m.key, Qt::AltModifier);
      EXPECT_EQ(open.Focused(), m.focused)
          << "Alt+" << QKeySequence(m.key).toString().toStdString();
    }
    TOpenDialog::Press(Qt::Key_Escape);
  });
  EXPECT_FALSE(ok);
}

// Over the window it belongs to, or in the middle of the screen when it belongs to none (or
// to one that is hidden).
TEST(InputQuery, OpensCentredOnItsOwnerOrTheScreen) {
  TForm owner;
  owner.SetCaption("Verbrauch");
  owner.SetBounds(20, 40, 420, 300);
  struct Case {
    const char* name;
    TForm* owner;
    bool ownerShown;
  };
  const Case cases[] = {
      {"owner", &owner, true}, {"hidden owner", &owner, false}, {"no owner", nullptr, false}};
  for (const Case& c : cases) {
    if (c.ownerShown) {
      owner.Show();
    } else {
      owner.Hide();
    }
    QWidget& ownerWindow = *owner.Widget().Widget;
    const QPoint expected = c.ownerShown
                                ? ownerWindow.frameGeometry().center()
                                : QApplication::primaryScreen()->availableGeometry().center();
    std::vector<TInputField> fields = TwoFields();
    const bool ok = Answer(
        fields,
        [&](TOpenDialog& open) {
          const QPoint centre = open.Dialog.frameGeometry().center();
          EXPECT_LE((centre - expected).manhattanLength(), 2)
              << c.name << ": centred at " << centre.x() << "," << centre.y() << " rather than "
              << expected.x() << "," << expected.y();
          EXPECT_EQ(open.Dialog.parentWidget(), c.ownerShown ? &ownerWindow : nullptr) << c.name;
          TOpenDialog::Press(Qt::Key_Escape);
        },
        {}, c.owner);
    EXPECT_FALSE(ok) << c.name;
  }
}

}  // namespace
}  // namespace zelmora
