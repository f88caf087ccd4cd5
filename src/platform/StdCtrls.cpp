// Zelmora - network traffic monitor. Labels and the combo box over Qt widgets.
#include "platform/StdCtrls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/Dispatch.h"
#include "platform/Fonts.h"
#include "platform/SysUtils.h"

namespace zelmora {

namespace {

// The design's dialog font set its texts narrower than the desktop faces of Linux do at the
// same pixel size: "Kein Netzwerk ausgewählt" fits the combo box in it, but not in DejaVu Sans
// or Noto Sans. Liberation Sans, with Arial's metrics, sets German text about as wide as the
// design's face did, so a desktop face that sets this sentence wider is narrowed to
// Liberation's width: the face's own condensed width where it has one (DejaVu Sans
// Condensed), else its glyphs scaled horizontally by Qt. The pixel height, and with it the
// layout, stays as designed. (A German pangram: every letter, in German proportions.)
constexpr const char* kWidthSample = "Franz jagt im komplett verwahrlosten Taxi quer durch Bayern";
constexpr const char* kWidthReference = "Liberation Sans";

// The sample's width in the reference face and in font, 0 for the reference when the
// desktop has no such face. Measured in a thread of its own: Qt keeps every font engine a
// thread loads until that thread ends (the face, its glyphs' metrics, HarfBuzz's copies of
// the layout tables), and these two are only measured, never drawn; the monitor window draws
// the narrowed face. The thread's font cache goes with it, and the heap it freed takes the
// window's own text next.
std::pair<int, int> SampleWidths(const QFont& font) {
  std::pair<int, int> widths{0, 0};
  // The font database is filled (once per process) here, not in the thread: it stays.
  if (!QFontDatabase::hasFamily(QString::fromLatin1(kWidthReference))) return widths;
  std::thread([&widths, font] {
    QFont reference(QString::fromLatin1(kWidthReference));
    reference.setPixelSize(font.pixelSize());
    const QString sample = QString::fromLatin1(kWidthSample);
    if (QFontInfo(reference).family() == reference.family()) {
      widths.first = QFontMetrics(reference).horizontalAdvance(sample);
    }
    widths.second = QFontMetrics(font).horizontalAdvance(sample);
  }).join();
  return widths;
}

void NarrowToDesign(QFont& font) {
  // The window's labels and combo box ask for the same face: it is measured once. The
  // stretch for each font asked for so far; none where it is not narrowed.
  static std::vector<std::pair<QString, std::optional<int>>> measured;
  const QString key =
      font.toString() + QStringLiteral("/%1/%2").arg(font.hintingPreference()).arg(font.kerning());
  auto known = std::find_if(measured.begin(), measured.end(),
                            [&key](const auto& entry) { return entry.first == key; });
  if (known == measured.end()) {
    const auto [designed, actual] = SampleWidths(font);
    std::optional<int> stretch;
    // Without the reference face (or any face) there is nothing to compare with.
    if (designed > 0 && actual > designed) {
      stretch = 100 * designed / actual;  // rounded down: never wider than designed
    }
    known = measured.insert(measured.end(), {key, stretch});
  }
  if (known->second) font.setStretch(*known->second);
}

}  // namespace

QFont DesktopFont(const TFont& font) {
  QFont result = QApplication::font();
  if (font.Name == "Terminal") {
    result = QFont(QStringLiteral("monospace"));
    result.setStyleHint(QFont::TypeWriter);
    // The scale labels' fixed-pitch face needs no shaping for their Latin texts: the
    // glyphs stand where they stood, and HarfBuzz's shaping plans for a second face are not
    // made.
    result.setStyleStrategy(QFont::PreferNoShaping);
  } else if (font.Name != "MS Shell Dlg 2") {
    result.setFamily(FromAnsi(font.Name));
  }
  if (font.Height < 0) {
    result.setPixelSize(-font.Height);
  } else if (font.Height > 0) {
    // A cell height: the largest em size whose ascent + descent fits in it.
    int size = font.Height;
    for (; size > 1; --size) {
      result.setPixelSize(size);
      if (QFontMetrics(result).height() <= font.Height) break;
    }
    result.setPixelSize(size);
  }
  if (font.Name == "MS Shell Dlg 2" && result.pixelSize() > 0) NarrowToDesign(result);
  return result;
}

namespace {

// Notes, before each key takes effect, how much of the line the user keeps: the text
// without its selection (which the key replaces). Typing that makes the line longer than
// that added characters, and only then is the text completed. Return and Enter in the line
// change nothing, so they are kept from the box (which would take them for a pick).
class TKeptLength final : public QObject {
 public:
  explicit TKeptLength(QLineEdit& edit) : QObject(&edit), FEdit(edit) {}
  qsizetype Length = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    Length = FEdit.text().size() - FEdit.selectedText().size();
    return false;
  }

 private:
  QLineEdit& FEdit;
};

// A line of text, laid out once per change of text or font and then only drawn: the scale
// labels lie over the charts and are painted again whenever a chart is, once a second.
class TLabelWidget final : public QWidget {
 public:
  TLabelWidget() { FText.setTextFormat(Qt::PlainText); }

  void SetText(const QString& text) {
    FText.setText(text);
    update();
    // A screen reader presents the text as the label's name and follows every change.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  [[nodiscard]] QString Text() const { return FText.text(); }
  // The text's size in the widget's font.
  [[nodiscard]] QSize TextSize() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(FText.text()), metrics.height()};
  }
  void SetLook(bool opaque, const QColor& back, const QColor& fore) {
    FOpaque = opaque;
    FBack = back;
    FFore = fore;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
  }
  [[nodiscard]] const QColor& Back() const noexcept { return FBack; }
  [[nodiscard]] const QColor& Fore() const noexcept { return FFore; }
  [[nodiscard]] bool Opaque() const noexcept { return FOpaque; }
  // Runs when the palette changed (the desktop turned dark or light): colours that name the
  // palette's entries are looked up again.
  std::function<void()> OnPaletteChange;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (FOpaque) painter.fillRect(rect(), FBack);
    painter.setPen(FFore);
    painter.drawStaticText(0, 0, FText);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) FText.prepare(QTransform(), font());
    if (event->type() == QEvent::PaletteChange && OnPaletteChange) OnPaletteChange();
    QWidget::changeEvent(event);
  }

 private:
  QStaticText FText;
  bool FOpaque = true;
  QColor FBack = Qt::white;
  QColor FFore = Qt::black;
};

// The editable drop-down list; a type of its own only so that assistive technology can
// tell ours from other combo boxes.
class TComboBoxWidget final : public QComboBox {};

// A label for assistive technology: static text whose name is the text it shows.
class TLabelAccessible final : public QAccessibleWidget {
 public:
  explicit TLabelAccessible(TLabelWidget& widget)
      : QAccessibleWidget(&widget, QAccessible::StaticText), FLabel(widget) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return FLabel.Text();
    return QAccessibleWidget::text(kind);
  }

 private:
  TLabelWidget& FLabel;
};

// The combo box for assistive technology. Qt's own presents an editable combo box on Linux
// under its text, and no name at all without a label beside it that names it; this one has
// the name the program gave it and its text as its value. Its children are the drop-down
// list, then the line of text, and it opens the list on request, as Qt's does.
class TComboBoxAccessible final : public QAccessibleWidget {
 public:
  explicit TComboBoxAccessible(TComboBoxWidget& box)
      : QAccessibleWidget(&box, QAccessible::ComboBox), FBox(box) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return FBox.currentText();
    return QAccessibleWidget::text(kind);  // the name; the hint is the description
  }
  QAccessible::State state() const override {
    QAccessible::State result = QAccessibleWidget::state();
    result.expandable = true;
    result.expanded = FBox.isVisible() && FBox.view()->isVisible();
    result.editable = FBox.isEditable();
    return result;
  }
  int childCount() const override { return 1 + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(FBox.view());
    return QAccessibleWidget::child(index - 1);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child != nullptr && child->object() == FBox.view()) return 0;
    const int index = QAccessibleWidget::indexOfChild(child);
    return index < 0 ? -1 : index + 1;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      FBox.showPopup();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  TComboBoxWidget& FBox;
};

QAccessibleInterface* AccessibleFactory(const QString&, QObject* object) {
  if (auto* label = dynamic_cast<TLabelWidget*>(object)) return new TLabelAccessible(*label);
  if (auto* box = dynamic_cast<TComboBoxWidget*>(object)) return new TComboBoxAccessible(*box);
  return nullptr;
}

// Qt asks the factories installed last first, so ours goes before its own.
void InstallAccessibleFactory() {
  static const bool installed = (QAccessible::installFactory(AccessibleFactory), true);
  (void)installed;
}

TLabelWidget& LabelOf(TControl& control) {
  return *static_cast<TLabelWidget*>(control.Widget().Widget.data());
}

QComboBox& BoxOf(const TControl& control) {
  return *static_cast<QComboBox*>(const_cast<TControl&>(control).Widget().Widget.data());
}

}  // namespace

TLabel::TLabel(TControl* owner) : TControl(owner, std::make_unique<TWidgetImpl>(new TLabelWidget)) {
  InstallAccessibleFactory();
  LabelOf(*this).OnPaletteChange = [this] { UpdateLook(); };
  UpdateLook();
}

void TLabel::SetCaption(const std::string& value) {
  if (value == FCaption) return;  // the scale labels are given the same text most ticks
  FCaption = value;
  LabelOf(*this).SetText(FromAnsi(value));
  FitToText();
}

void TLabel::SetColor(TColor value) {
  FColor = value;
  UpdateLook();
}

void TLabel::SetTransparent(bool value) {
  FTransparent = value;
  UpdateLook();
}

void TLabel::SetFont(const TFont& font) {
  TLabelWidget& label = LabelOf(*this);
  label.setFont(DesktopFont(font));
  FFontColor = font.Color;
  UpdateLook();
  FitToText();
}

void TLabel::FitToText() {
  const QSize size = LabelOf(*this).TextSize();
  SetBounds(Left(), Top(), size.width(), size.height());
}

void TLabel::UpdateLook() {
  TLabelWidget& label = LabelOf(*this);
  label.SetLook(!FTransparent, ToQColor(FColor), ToQColor(FFontColor));
}

TComboBox::TComboBox(TControl* owner)
    : TControl(owner, std::make_unique<TWidgetImpl>(new TComboBoxWidget)) {
  InstallAccessibleFactory();
  QComboBox& box = BoxOf(*this);
  // The line edit lays out its (empty) text as soon as it is made. It is made in the dialog
  // font, which the windows give the box anyway: made in the desktop's default font it would
  // load a font engine of its own at another size, which the font cache keeps for the
  // program's life.
  box.setFont(DesktopFont(DialogFont()));
  box.setEditable(true);
  box.setInsertPolicy(QComboBox::NoInsert);
  box.setMaxVisibleItems(8);
  box.setCompleter(nullptr);  // completion is ours, so that OnChange sees its result
  QLineEdit* edit = box.lineEdit();
  auto* kept = new TKeptLength(*edit);  // owned by the line edit
  // The window system hands keys to the box, which has the focus for its line and passes
  // them on without the line's event filters; keys sent to the line itself pass its own.
  box.installEventFilter(kept);
  edit->installEventFilter(kept);
  // textEdited comes only from the user's typing, never from setText.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit, kept](const QString& text) {
    // Completion follows typing at the end only, not a deletion or an edit in the middle.
    const bool appended = edit->cursorPosition() == text.size() && text.size() > kept->Length;
    UserTyped(ToAnsi(text), appended);
  });
  QObject::connect(&box, &QComboBox::activated, &box, [this](int index) { UserPicked(index); });
}

std::string TComboBox::Text() const { return ToAnsi(BoxOf(*this).currentText()); }

void TComboBox::SetText(const std::string& value) {
  ShowText(value);
  BoxOf(*this).lineEdit()->setCursorPosition(0);  // show the beginning of a long text
}

void TComboBox::ShowText(const std::string& value) {
  // The list's current entry follows the text (the drop-down opens on it), but the text
  // keeps its own letter case.
  QComboBox& box = BoxOf(*this);
  const QString text = FromAnsi(value);
  box.setCurrentIndex(Items().IndexOf(value));
  if (box.currentText() != text) box.setEditText(text);
}

void TComboBox::AddItem(const std::string& item) {
  QComboBox& box = BoxOf(*this);
  const std::string text = ToAnsi(box.currentText());  // adding an item must not change the text
  TCustomComboBox::AddItem(item);
  box.addItem(FromAnsi(item));
  ShowText(text);
}

void TComboBox::SetFont(const TFont& font) { BoxOf(*this).setFont(DesktopFont(font)); }

void TComboBox::UserTyped(const std::string& typed, bool appended) {
  QLineEdit* edit = BoxOf(*this).lineEdit();
  const int cursor = edit->cursorPosition();  // where the key left it, before the text is shown
  std::string rest;
  if (appended && !typed.empty()) {
    // The first entry that begins with the typed text, letter case ignored, fills in the
    // rest (nothing, when it is the typed text itself); the filled-in part is selected so
    // that typing on replaces it.
    for (int k = 0; k < Items().Count(); ++k) {
      const std::string& item = Items()[k];
      if (item.size() >= typed.size() && AnsiSameText(item.substr(0, typed.size()), typed)) {
        rest = item.substr(typed.size());
        break;
      }
    }
  }
  ShowText(typed + rest);
  // Typing at the end goes on at the end; an edit elsewhere keeps the cursor where it was.
  const auto start =
      appended ? static_cast<int>(typed.size()) : std::min(cursor, static_cast<int>(typed.size()));
  edit->setCursorPosition(start);
  if (!rest.empty()) edit->setSelection(start, static_cast<int>(edit->text().size()) - start);
  Change();
}

void TComboBox::UserPicked(int index) {
  if (index < 0 || index >= Items().Count()) return;
  ShowText(Items()[index]);
  Change();
}

void TComboBox::Change() { Fire(OnChange); }

}  // namespace zelmora
