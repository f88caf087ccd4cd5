// Zelmora - network traffic monitor. The desktop's light or dark preference, where Qt's
// platform theme leaves the palette to Qt.
#include "platform/desktop/ColorScheme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <memory>
#include <optional>

namespace zelmora {
namespace {

constexpr const char* kDarkStyle = "Fusion";

// GNOME's Adwaita theme in its dark variant (GTK 3), as GNOME's own applications show it: the
// window #353535 with text #eeeeec, views #2d2d2d with white text, the selection #15539e, and
// insensitive text #919190, halfway between text and window. Every text that can be used
// stands at least 4.5:1 on the surface it is drawn on (text on the window 10.6:1, on views
// 13.8:1, on the selection 7.6:1); insensitive text, as in GNOME, stands less out (3.9:1).
QPalette DarkPalette() {
  const QColor window(0x35, 0x35, 0x35);
  const QColor windowText(0xee, 0xee, 0xec);
  const QColor view(0x2d, 0x2d, 0x2d);
  const QColor insensitive(0x91, 0x91, 0x90);
  QPalette palette(windowText, window, window.lighter(130), window.darker(150), window.darker(120),
                   Qt::white, Qt::white, view, window);
  palette.setColor(QPalette::Midlight, window.lighter(115));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::ButtonText, windowText);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, insensitive);
  palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(0x62, 0xa0, 0xea));         // GNOME's blue 2
  palette.setColor(QPalette::LinkVisited, QColor(0xc0, 0x61, 0xcb));  // GNOME's purple 2
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, insensitive);
  }
  palette.setColor(QPalette::Disabled, QPalette::Highlight, window.lighter(130));
  return palette;
}

// What the application looked like before it was first made dark.
struct TLightLook {
  QString Style;
  QPalette Palette;
};
std::optional<TLightLook> LightLook;

}  // namespace

bool PaletteIsQtsFallback() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QString::fromLatin1(kDarkStyle)));
  return fusion != nullptr && QApplication::palette() == fusion->standardPalette();
}

void SetDarkScheme(bool dark) {
  if (dark) {
    if (!LightLook) LightLook = TLightLook{QApplication::style()->name(), QApplication::palette()};
    if (QApplication::style()->name().compare(QLatin1String(kDarkStyle), Qt::CaseInsensitive) !=
        0) {
      QApplication::setStyle(QString::fromLatin1(kDarkStyle));
    }
    QApplication::setPalette(DarkPalette());
  } else {
    if (!LightLook) return;  // never made dark: it is as it was
    if (QApplication::style()->name().compare(LightLook->Style, Qt::CaseInsensitive) != 0) {
      QApplication::setStyle(LightLook->Style);
    }
    QApplication::setPalette(LightLook->Palette);
  }
  // Qt's tooltip keeps the palette it was first shown with.
  QToolTip::setPalette(QApplication::palette());
}

}  // namespace zelmora
