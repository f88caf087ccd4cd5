// Zelmora - network traffic monitor. Tests that every text of the program's windows reads on
// every palette: the monitor window, the usage window, a chart's tooltip and the input dialog
// are drawn under the default light palette, KDE's Breeze Dark, the program's own dark palette
// (GNOME's dark preference) and a high-contrast one, and the WCAG 2 contrast ratio of each
// text against the surface behind it is measured from the pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/MonitorFixture.h"
#include "monitor/UsageWindow.h"
#include "platform/ControlsPrivate.h"
#include "platform/Dialogs.h"
#include "platform/desktop/ColorScheme.h"

namespace zelmora {
namespace {

using test::MonitorTest;
using test::Row;

constexpr std::uint64_t MiB = 1024 * 1024;
// WCAG 2, level AA: body text, and graphics that carry meaning (the series).
constexpr double kText = 4.5;
constexpr double kGraphic = 3.0;

// KDE's Breeze Dark colour scheme (BreezeDark.colors, as Plasma 5 ships it), as KDE's Qt
// platform theme maps it onto a palette: [Colors:Window] 49,54,59 with 239,240,241;
// [Colors:View] 35,38,41 with 252,252,252; [Colors:Button] and [Colors:Tooltip] 49,54,59 with
// 239,240,241; [Colors:Selection] 61,174,233 with 252,252,252.
QPalette BreezeDark() {
  const QColor window(49, 54, 59);
  const QColor text(239, 240, 241);
  QPalette palette(window, window);  // Light, Dark, Mid and the rest shaded from the button
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Base, QColor(35, 38, 41));
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, QColor(252, 252, 252));
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, QColor(61, 174, 233));
  palette.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
  palette.setColor(QPalette::PlaceholderText, QColor(189, 195, 199));
  return palette;
}

// A high-contrast palette: white text on black everywhere.
QPalette HighContrast() {
  QPalette palette(Qt::black, Qt::black);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::ToolTipText,
        QPalette::BrightText, QPalette::Light, QPalette::HighlightedText}) {
    palette.setColor(role, Qt::white);
  }
  for (const QPalette::ColorRole role :
       {QPalette::Base, QPalette::AlternateBase, QPalette::ToolTipBase, QPalette::Highlight}) {
    palette.setColor(role, Qt::black);
  }
  return palette;
}

enum class TScheme { kLight, kBreezeDark, kGnomeDark, kHighContrast };

const char* NameOf(TScheme scheme) {
  switch (scheme) {
    case TScheme::kLight:
      return "light";
    case TScheme::kBreezeDark:
      return "Breeze Dark";
    case TScheme::kGnomeDark:
      return "GNOME dark";
    case TScheme::kHighContrast:
      return "high contrast";
  }
  return "?";
}
void PrintTo(TScheme scheme, std::ostream* out) { *out << NameOf(scheme); }

// Puts the palette in place as the desktop would before the windows are made: a platform
// theme's palette is the application's (tooltips included) from the start; GNOME's dark
// preference is the program's own dark scheme. Puts the light one back at the end.
class TSchemeScope {
 public:
  explicit TSchemeScope(TScheme scheme) : FScheme(scheme) {
    if (scheme == TScheme::kGnomeDark) {
      SetDarkScheme(true);
      return;
    }
    const QPalette palette = scheme == TScheme::kBreezeDark     ? BreezeDark()
                             : scheme == TScheme::kHighContrast ? HighContrast()
                                                                : FLight;
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
  }
  TSchemeScope(const TSchemeScope&) = delete;
  TSchemeScope& operator=(const TSchemeScope&) = delete;
  ~TSchemeScope() {
    if (FScheme == TScheme::kGnomeDark) SetDarkScheme(false);
    QApplication::setPalette(FLight);
    QToolTip::setPalette(FLight);
  }

 private:
  TScheme FScheme;
  QPalette FLight{
      std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette()};
};

// One text (or series) as measured: what it is, the ratio found and the bound it must reach.
struct TMeasured {
  std::string Text;
  double Ratio = 0;
  double Bound = kText;
  int InkPixels = 0;  // pixels that differ from the surface
};

// The WCAG 2 contrast ratio of two pixels (sRGB).
double Ratio(QRgb a, QRgb b) {
  const auto luminance = [](QRgb c) {
    const auto linear = [](int channel) {
      const double v = channel / 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of the rectangle's pixels.
QRgb Commonest(const QImage& image, const QRect& rect, const std::vector<QRgb>& besides = {}) {
  std::map<QRgb, int> counts;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb pixel = image.pixel(x, y) & 0xFFFFFFu;
      if (std::find(besides.begin(), besides.end(), pixel) == besides.end()) ++counts[pixel];
    }
  }
  const auto most =
      std::max_element(counts.begin(), counts.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  return most == counts.end() ? 0 : most->first;
}

// A text in rect of image: the surface is the commonest colour there, the text's ink the pixel
// that stands out most from it (the glyphs' smoothed edges stand out less). A text drawn in
// the surface's own colour leaves no ink at all.
TMeasured Text(const std::string& what, const QImage& image, const QRect& rect) {
  const QRect inside = rect.intersected(image.rect());
  const QRgb surface = Commonest(image, inside);
  TMeasured measured{what, 1.0};
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb pixel = image.pixel(x, y) & 0xFFFFFFu;
      if (pixel == surface) continue;
      ++measured.InkPixels;
      measured.Ratio = std::max(measured.Ratio, Ratio(pixel, surface));
    }
  }
  return measured;
}

// A chart's series, in the chart's own picture (without the scale label over it): the
// commonest colour of the bars against the surface, the colour at the top-left corner. The
// grid's lines, and the outlines the bars draw with the grid's pen, are told apart by the
// left margin, which only the grid crosses.
TMeasured Series(const std::string& what, TPanel& chart) {
  const TPixelSurface& surface = chart.Canvas().Surface();
  const QImage image(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(),
                     surface.Height(), surface.Width() * 4, QImage::Format_RGB32);
  const QRgb back = image.pixel(1, 1) & 0xFFFFFFu;
  std::vector<QRgb> notSeries{back};
  for (int y = 0; y < image.height(); ++y) notSeries.push_back(image.pixel(1, y) & 0xFFFFFFu);
  const QRgb series = Commonest(image, image.rect(), notSeries);
  return {what, Ratio(series, back), kGraphic, series == 0 ? 0 : 1};
}

QImage Picture(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a control lies in its window's picture.
QRect RectIn(TControl& control, QWidget& window) {
  QWidget& widget = *control.Widget().Widget;
  return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

QRect Shrunk(const QRect& rect, int by) { return rect.adjusted(by, by, -by, -by); }

class ContrastTest : public MonitorTest, public testing::WithParamInterface<TScheme> {
 protected:
  // The monitor window on lo with an allowance, after ticks at rates that keep the bars low:
  // the scale labels lie on the charts' surface, where they are measured (a bar behind a label
  // is exempt).
  void StartWindows() {
    Settings("[Graph]\r\nVerbindung=lo\r\n[Kontingent]\r\nlo=50\r\n");
    // Every day from 26 Nov to 16 Dec, with room left of them for the usage window's scale
    // labels: the bars outweigh the grid lines, and the series is measured by its bars.
    std::filesystem::create_directories(Dir + "Config");
    std::ofstream totals(Dir + "Config/Totals.txt");
    for (int day = 0; day < 21; ++day) {
      const std::uint64_t mib = 10 + static_cast<std::uint64_t>(day * 7 % 13);
      totals << (day < 5 ? "2026-11-" + std::to_string(26 + day)
                         : "2026-12-" + std::string(day < 14 ? "0" : "") + std::to_string(day - 4))
             << "\tlo\t" << mib * MiB << "\t" << mib * MiB / 2 << "\n";
    }
    totals.close();
    Start({Row("lo", 0, 0)}, {{Row("lo", 512, 0)}});
    Form->Timer2.Tick();
    for (int i = 0; i < 25; ++i) DisplayTick(20'000 + i * 100, 30'000);
  }

  std::vector<TMeasured> MonitorWindow() {
    QWidget& window = *Form->Widget().Widget;
    const QImage image = Picture(window);
    QLineEdit& line = *static_cast<QComboBox*>(Form->ComboBox1.Widget().Widget.data())->lineEdit();
    return {
        Text("\"Traffic out\"", image, RectIn(Form->Label4, window)),
        Text("\"Traffic in\"", image, RectIn(Form->Label3, window)),
        Text("scale of traffic out", image, RectIn(Form->Label5, window)),
        Text("scale of traffic in", image, RectIn(Form->Label6, window)),
        Text("connection", image, QRect(line.mapTo(&window, QPoint(0, 0)), line.size())),
        Series("traffic out's series", Form->QuiloTrend7),
        Series("traffic in's series", Form->QuiloTrend8),
    };
  }

  std::vector<TMeasured> UsageWindow() {
    Form->Usage1.Click();
    TUsageForm& usage = *Form->Usage()->Form();
    QWidget& window = *usage.Widget().Widget;
    const QImage image = Picture(window);
    std::vector<TMeasured> measured;
    for (auto [what, label] : {std::pair{"usage: out, last 31 days", &usage.Label1},
                               {"usage: in, last 31 days", &usage.Label3},
                               {"usage: out's scale", &usage.Label2},
                               {"usage: in's scale", &usage.Label4},
                               {"usage: this month", &usage.Label5},
                               {"usage: last month", &usage.Label6},
                               {"usage: allowance", &usage.Label7}}) {
      measured.push_back(Text(what, image, RectIn(*label, window)));
    }
    measured.push_back(Text("usage: day numbers", image, RectIn(usage.DayStrip1, window)));
    measured.push_back(Series("usage: out's series", usage.DayChart1));
    measured.push_back(Series("usage: in's series", usage.DayChart2));
    return measured;
  }

  // The tooltip of the traffic-in chart, as the mouse resting on it shows it.
  std::vector<TMeasured> Tooltip() {
    QWidget& chart = *Form->QuiloTrend8.Widget().Widget;
    QToolTip::showText(chart.mapToGlobal(QPoint(20, 20)),
                       QString::fromStdString(Form->QuiloTrend8.Hint()), &chart);
    std::vector<TMeasured> measured;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!widget->inherits("QTipLabel") || !widget->isVisible()) continue;
      // Inside the frame, which Qt's styles draw in the text's colour.
      measured.push_back(Text("tooltip", Picture(*widget), Shrunk(widget->rect(), 3)));
    }
    QToolTip::hideText();
    return measured;
  }

  // The allowance dialog, after an OK that the check refused: its labels, a field's text (the
  // second: the first holds the selection, in the desktop's selection colours), the buttons and
  // the message.
  std::vector<TMeasured> Dialog() {
    std::vector<TMeasured> measured;
    std::vector<TInputField> fields{{"&Allowance in GB:", "Allowance", "50"},
                                    {"&Billing day:", "Billing day", "15"}};
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      QTimer::singleShot(0, [&measured, dialog] {
        const QImage image = Picture(*dialog);
        const auto rect = [dialog](QWidget* widget) {
          return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
        };
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
          measured.push_back(Text("dialog: " + label->text().toStdString(), image, rect(label)));
        }
        const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
        if (edits.size() == 2) {
          measured.push_back(Text("dialog: a field's text", image, Shrunk(rect(edits[1]), 3)));
        }
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
          measured.push_back(Text("dialog: button " + button->text().toStdString(), image,
                                  Shrunk(rect(button), 4)));
        }
        dialog->reject();
      });
    });
    (void)InputQuery("Allowance", fields,
                     [](const std::vector<std::string>&) { return "Not an allowance."; });
    return measured;
  }
};

TEST_P(ContrastTest, EveryTextAndSeriesStandsOutFromItsSurface) {
  const TSchemeScope scheme(GetParam());
  StartWindows();
  std::vector<TMeasured> measured = MonitorWindow();
  for (const std::vector<TMeasured>& more : {UsageWindow(), Tooltip(), Dialog()}) {
    measured.insert(measured.end(), more.begin(), more.end());
  }
  // 7 in the monitor window, 10 in the usage window, the tooltip, and in the dialog two field
  // labels, the message, a field and two buttons.
  EXPECT_EQ(measured.size(), 24u);
  for (const TMeasured& m : measured) {
    EXPECT_GT(m.InkPixels, 0) << NameOf(GetParam()) << ", " << m.Text << ": nothing drawn";
    EXPECT_GE(m.Ratio, m.Bound) << NameOf(GetParam()) << ", " << m.Text;
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, ContrastTest,
                         testing::Values(TScheme::kLight, TScheme::kBreezeDark, TScheme::kGnomeDark,
                                         TScheme::kHighContrast),
                         [](const testing::TestParamInfo<TScheme>& scheme) {
                           std::string name = NameOf(scheme.param);
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace
}  // namespace zelmora
