// Zelmora - network traffic monitor. The base of every on-screen control.
#include "platform/Controls.h"

#include <algorithm>
#include <array>

#include "platform/Menus.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {

namespace {

// Code points of the bytes 0x80-0x9F in Windows-1252; 0 where the code page leaves a byte
// undefined (those map to the C1 control of the same value, as the system's converter does).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                static_cast<int>(rgb >> 16 & 0xFF));
}

QString FromAnsi(const std::string& text) {
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char16_t unit = byte;
    if (byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] != 0) {
      unit = kCp1252High[byte - 0x80];
    }
    result.append(QChar(unit));
  }
  return result;
}

std::string ToAnsi(const QString& text) {
  std::string result;
  result.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      result += static_cast<char>(unit);
      continue;
    }
    const auto* found = std::find(kCp1252High.begin(), kCp1252High.end(), unit);
    if (unit != 0 && found != kCp1252High.end()) {
      result += static_cast<char>(0x80 + (found - kCp1252High.begin()));
    } else if (unit >= 0x80 && unit <= 0x9F) {
      result += static_cast<char>(unit);
    } else {
      result += '?';  // no such character in the code page
    }
  }
  return result;
}

TControl::TControl(TControl* owner, std::unique_ptr<TWidgetImpl> widget)
    : FWidget(std::move(widget)), FDesignMode(owner != nullptr && owner->DesignMode()) {}

TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (QWidget* widget = FWidget->Widget) widget->setGeometry(left, top, width, height);
  StoreBounds(left, top, width, height);
}

void TControl::StoreBounds(int left, int top, int width, int height) {
  const bool resized = width != FWidth || height != FHeight;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (resized) Resized();
}

void TControl::SetParent(TControl* parent) {
  FParent = parent;
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  widget->setParent(parent != nullptr ? parent->Widget().Widget.data() : nullptr);
  widget->setGeometry(FLeft, FTop, FWidth, FHeight);
  if (FVisible && parent != nullptr) widget->show();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  FPopupMenu = menu;
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  QObject::disconnect(widget, &QWidget::customContextMenuRequested, nullptr, nullptr);
  // Without a menu the right-click passes on to the parent (a label inside a chart).
  widget->setContextMenuPolicy(menu != nullptr ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
  if (menu == nullptr) return;
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                   [widget, menu](const QPoint& at) {
                     const QPoint global = widget->mapToGlobal(at);
                     menu->Popup(global.x(), global.y());
                   });
}

void TControl::SetVisible(bool value) {
  FVisible = value;
  if (QWidget* widget = FWidget->Widget) widget->setVisible(value);
}

void TControl::SetHint(const std::string& value) {
  FHint = value;
  if (QWidget* widget = FWidget->Widget) widget->setToolTip(FromAnsi(value));
}

}  // namespace zelmora
