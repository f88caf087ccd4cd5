// Zelmora - network traffic monitor. Tests that the windows follow a palette that changes
// while they are open (the desktop switching between light and dark): a form's colour, a
// label's colours and a panel's picture in system colours take the new palette's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include "platform/ControlsPrivate.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

namespace zelmora {
namespace {

// Fills itself with the window colour: a picture in a system colour.
class TWindowColourPanel final : public TPanel {
 public:
  using TPanel::TPanel;

 protected:
  void Paint() override {
    Canvas().Brush.SetColor(clWindow);
    Canvas().FillRect(ClientRect());
  }
};

// A form in the window colour with an opaque label on it in the window's colours, and a
// panel, as the program's windows are made.
struct TWindow {
  TWindow() {
    form.SetColor(clWindow);
    form.SetBounds(0, 0, 120, 80);
    label.SetParent(&form);
    label.SetBounds(0, 0, 0, 0);
    label.SetFont(DialogFont());  // the window text colour
    label.SetCaption("Traffic out");
    label.SetColor(clWindow);
    panel.SetParent(&form);
    panel.SetBounds(0, 40, 30, 20);
  }
  QImage Picture() {
    return form.Widget().Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  TForm form;
  TLabel label{&form};
  TWindowColourPanel panel{&form};
};

class PaletteChangeTest : public testing::Test {
 protected:
  ~PaletteChangeTest() override { QApplication::setPalette(FOld); }

 private:
  QPalette FOld = QApplication::palette();
};

TEST_F(PaletteChangeTest, FormsLabelsAndPanelsTakeTheNewPalettesColours) {
  TWindow window;
  const QColor dark(0x2d, 0x2d, 0x2d);
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Base, dark);
  palette.setColor(QPalette::Text, Qt::white);
  QApplication::setPalette(palette);
  QApplication::processEvents();
  const QImage picture = window.Picture();
  const struct {
    const char* what;
    QPoint at;
  } surfaces[] = {
      {"the form", {100, 20}},
      {"the label's background", {1, 1}},
      {"the panel", {5, 50}},
  };
  for (const auto& s : surfaces) {
    EXPECT_EQ(picture.pixelColor(s.at).name().toStdString(), dark.name().toStdString()) << s.what;
  }
  // The label's text: light glyphs now (white, smoothed at their edges), and nothing darker
  // than the new background, as the old black glyphs were.
  int light = 0;
  int darker = 0;
  for (int y = 0; y < window.label.Height(); ++y) {
    for (int x = 0; x < window.label.Width(); ++x) {
      light += qGray(picture.pixel(x, y)) > 0xC0 ? 1 : 0;
      darker += qGray(picture.pixel(x, y)) < dark.red() ? 1 : 0;
    }
  }
  EXPECT_GT(light, 0) << "the label's text in the new text colour";
  EXPECT_EQ(darker, 0) << "nothing left in the old text colour";
}

}  // namespace
}  // namespace zelmora
