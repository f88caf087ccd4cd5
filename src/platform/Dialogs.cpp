// Zelmora - network traffic monitor. Small modal dialogs over Qt's dialog.
#include "platform/Dialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/ControlsPrivate.h"
#include "platform/Dispatch.h"
#include "platform/Forms.h"
#include "platform/Language.h"
#include "platform/Text.h"

namespace zelmora {

namespace {

// Wide enough for a number with its unit or a short name without being a wide window: in
// average characters of the dialog's font.
constexpr int kEditWidthInCharacters = 24;

// The text a button shows, without its mnemonic's "&": what a screen reader names it by.
QString WithoutMnemonic(QString text) {
  for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0 && at < text.size();
       at = text.indexOf(QLatin1Char('&'), at + 1)) {
    text.remove(at, 1);  // "&&" stands for one "&", which stays
  }
  return text;
}

class TInputDialog final : public QDialog {
 public:
  TInputDialog(const std::string& caption, const std::vector<TInputField>& fields,
               const TInputValidator& validate, QWidget* parent)
      : QDialog(parent), FValidate(validate) {
    setWindowTitle(FromAnsi(caption));
    // A caption with a close button only: the window manager would add minimize and maximize
    // buttons to a dialog whose size the contents fix. Where no window of ours owns it, it
    // must not open behind the monitor window, which stays above the others (as the error
    // box).
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (parent == nullptr) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    auto* rows = new QFormLayout;
    const int editWidth = QFontMetrics(font()).averageCharWidth() * kEditWidthInCharacters;
    for (const TInputField& field : fields) {
      auto* label = new QLabel(FromAnsi(field.Label), this);
      auto* edit = new QLineEdit(FromAnsi(field.Value), this);
      edit->setAccessibleName(FromAnsi(field.AccessibleName));
      edit->setMinimumWidth(editWidth);
      label->setBuddy(edit);
      rows->addRow(label, edit);
      FEdits.push_back(edit);
    }
    // Shown only while it has something to say; it keeps the desktop's palette and font, so
    // it reads in every theme, dark ones included.
    FMessage = new QLabel(this);
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FMessage->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    // In the program's language: Qt's own texts would follow a catalog of Qt's that the
    // program does not load.
    ok->setText(FromAnsi(Tr("InputDialog", "OK")));
    cancel->setText(FromAnsi(Tr("InputDialog", "Cancel")));
    ok->setDefault(true);
    for (QPushButton* button : {ok, cancel}) {
      button->setAccessibleName(WithoutMnemonic(button->text()));
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Field by field, then OK, then Cancel, whatever order the desktop's style puts the
    // buttons in.
    QWidget* previous = nullptr;
    for (QWidget* next : FEdits) {
      if (previous != nullptr) setTabOrder(previous, next);
      previous = next;
    }
    if (previous != nullptr) setTabOrder(previous, ok);
    setTabOrder(ok, cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(FMessage);
    layout->addWidget(buttons);
    // As small as its contents, and growing with the message: nothing in it gains from size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FocusFirstField();
  }

  [[nodiscard]] const std::vector<std::string>& Values() const noexcept { return FValues; }

  void accept() override {
    std::vector<std::string> values;
    values.reserve(FEdits.size());
    for (const QLineEdit* edit : FEdits) values.push_back(ToAnsi(edit->text()));
    std::string message;
    bool asked = false;
    Dispatch([&] {
      if (FValidate) message = FValidate(values);
      asked = true;
    });
    // A validator that failed has shown its error: the user's texts stay for another try.
    if (!asked) return;
    if (!message.empty()) {
      ShowMessage(FromAnsi(message));
      return;
    }
    FValues = std::move(values);
    QDialog::accept();
  }

 private:
  void FocusFirstField() {
    if (FEdits.empty()) return;
    FEdits.front()->setFocus(Qt::OtherFocusReason);
    FEdits.front()->selectAll();
  }

  // The message under the fields, and the first field's description: the focus goes there,
  // and a screen reader reads a focused field's description with it, and announces a new
  // one of the field that has the focus.
  void ShowMessage(const QString& message) {
    FMessage->setText(message);
    FMessage->show();
    QAccessibleEvent alert(FMessage, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    if (FEdits.empty()) return;
    QLineEdit* first = FEdits.front();
    first->setAccessibleDescription(message);
    QAccessibleEvent changed(first, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    FocusFirstField();
  }

  TInputValidator FValidate;
  std::vector<QLineEdit*> FEdits;  // children of the dialog
  QLabel* FMessage = nullptr;
  std::vector<std::string> FValues;
};

// The owner's window, if it is on screen: a dialog over a hidden window would be placed by
// a window nobody sees.
QWidget* VisibleWindowOf(TForm* owner) {
  if (owner == nullptr) return nullptr;
  QWidget* window = owner->Widget().Widget.data();
  return window != nullptr && window->isVisible() ? window : nullptr;
}

// Owns the dialog for the length of the call, unless Qt deleted it first with its owner (the
// owner's window may go while the dialog's event loop runs).
struct TDialogHolder {
  explicit TDialogHolder(TInputDialog* dialog) : Dialog(dialog) {}
  TDialogHolder(const TDialogHolder&) = delete;
  TDialogHolder& operator=(const TDialogHolder&) = delete;
  ~TDialogHolder() { delete Dialog.data(); }

  QPointer<TInputDialog> Dialog;
};

}  // namespace

bool InputQuery(const std::string& caption, std::vector<TInputField>& fields,
                const TInputValidator& validate, TForm* owner) {
  // Widgets need the widget application; without one there is nobody to ask.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const TDialogHolder holder(new TInputDialog(caption, fields, validate, VisibleWindowOf(owner)));
  const bool accepted = holder.Dialog->exec() == QDialog::Accepted && !holder.Dialog.isNull();
  if (!accepted) return false;
  const std::vector<std::string>& values = holder.Dialog->Values();
  for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) fields[i].Value = values[i];
  return true;
}

}  // namespace zelmora
