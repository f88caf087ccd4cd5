// Zelmora - network traffic monitor. One paint of a trend chart per style, next to the same
// picture drawn with Qt's QPainter on a QImage (aliased), in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>

#include "trend/QuiloTrend.h"

namespace {

using namespace zelmora;

// The monitor window's charts: grid of horizontal lines every 24 of 0..100, no options.
struct TSetup {
  // Width and Height are in pixels; Divisions is the number of marks across the width.
  int Width, Height, Divisions;
};
// Both sizes give nearly the same step, 155 / 23 = 6.74 and 694 / 100 = 6.94 pixels, so the second
// mainly adds marks. Cases passes indexes into this table and the next.
constexpr TSetup kSetups[] = {{161, 73, 23}, {700, 73, 100}};
constexpr TTrendStyle kStyles[] = {TTrendStyle::tsBar, TTrendStyle::tsLine, TTrendStyle::tsScatter,
                                   TTrendStyle::ts3D, TTrendStyle::tsFilled};

// A wave between 5 and 95, so every mark has a height of its own.
std::int32_t Sample(int i) { return 50 + static_cast<std::int32_t>(45 * std::sin(i * 0.37)); }

// Shared by both benchmarks, so that they draw the same values at the same size.
void Configure(TQuiloTrend& trend, const TSetup& setup, TTrendStyle style) {
  trend.SetBounds(0, 0, setup.Width, setup.Height);
  trend.SetColor(clGreen);
  trend.SetDivisions(setup.Divisions);
  trend.SetStyle(style);
  trend.SetGridStyle(TGridStyle::gsYGrid);
  trend.SetGridYstep(24);
  for (int i = 0; i < TQuiloTrend::kCapacity; ++i) trend.AddValue(Sample(i));
}

// Setup stays outside the loop, so only Paint is timed.
void OurPaint(benchmark::State& state) {
  const TSetup& setup = kSetups[state.range(0)];
  TQuiloTrend trend;
  Configure(trend, setup, kStyles[state.range(1)]);
  for (auto _ : state) {
    trend.Paint();
    benchmark::DoNotOptimize(trend.Canvas().Surface().Bits());
  }
}

// Red is in the lowest byte and blue in the third: 0xC00000 becomes QColor(0, 0, 192).
QColor Rgb(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                static_cast<int>(color >> 16 & 0xFF));
}

// The same picture with QPainter: a new image per paint, as ours makes a new bitmap, and the
// same geometry (plain integer and double arithmetic, without the overflow checks).
void QtPaint(benchmark::State& state) {
  const TSetup& setup = kSetups[state.range(0)];
  const TTrendStyle style = kStyles[state.range(1)];
  // Never painted here; it only supplies the values.
  TQuiloTrend model;
  Configure(model, setup, style);
  const int w = setup.Width, h = setup.Height, divisions = setup.Divisions;
  // Scales 0..100 to a pixels and cuts the fraction: 50 of 67 gives 33.
  const auto level = [&](int v, int a) { return v * a / 100; };
  const QColor color = Rgb(clGreen), grid = Rgb(clSilver);
  const QColor side = Rgb(TQuiloTrend::ShadeColor(clGreen, -60));
  const QColor top = Rgb(TQuiloTrend::ShadeColor(clGreen, 60));
  QImage screen(w, h, QImage::Format_RGB32);
  for (auto _ : state) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(0, 0, w, h, Qt::white);
    p.setPen(grid);
    // Four lines, at 24, 48, 72 and 96; at height 73 they fall on rows 55, 38, 20 and 3. The marks
    // come later and cover them.
    for (int i = 24; i < 100; i += 24) {
      const int y = h - static_cast<int>(std::nearbyint(i * (h / 100.0)));
      p.drawLine(0, y, w - 2, y);
    }
    const double step = (w - 6.0) / divisions;
    const auto v = [&](int i) { return model.Values()[static_cast<std::size_t>(i)]; };
    switch (style) {
      case TTrendStyle::tsBar:
        // The pen is still the grid's, so the bars get a silver outline.
        p.setBrush(color);
        for (int i = 0; i < divisions; ++i) {
          const int xl = static_cast<int>(std::nearbyint(3 + i * step));
          // Counted from the rounded xl, so at both steps each bar is 7 columns wide.
          const int xr = static_cast<int>(std::nearbyint(xl + step));
          const int t = level(v(i), h - 6) + 3;
          // An outlined drawRect covers one pixel more than its width and height, hence the - 1
          // and - 4: value 50 at height 73 has t = 36 and fills rows 37 to 69, leaving three
          // below.
          p.drawRect(xl, h - t, xr - xl - 1, t - 4);
        }
        break;
      case TTrendStyle::tsLine: {
        p.setPen(color);
        QPolygon line;
        const int half = static_cast<int>(std::nearbyint(step)) / 2;
        for (int i = 0; i < divisions; ++i) {
          line << QPoint(static_cast<int>(std::nearbyint(3 + i * step + half)),
                         h - (level(v(i), h - 6) + 3));
        }
        p.drawPolyline(line);
        break;
      }
      case TTrendStyle::tsScatter: {
        p.setPen(color);
        p.setBrush(color);
        const int r = std::max(1, static_cast<int>(std::nearbyint(step / 4)));
        for (int i = 0; i < divisions; ++i) {
          const int x = static_cast<int>(std::nearbyint(3 + i * step + 2 * r));
          // The range is shortened by the mark's size, so that marks at 0 and 100 stay inside the
          // 3-pixel margins.
          const int cy = level(v(i), h - 6 - 2 * r) + 3 + r;
          p.drawRect(x - r, h - cy - r, 2 * r - 1, 2 * r - 1);
        }
        break;
      }
      case TTrendStyle::ts3D: {
        // 16 is the two 3-pixel margins plus the 10 pixels of depth to the right.
        const double step3 = (w - 16.0) / divisions;
        int xr = 3;
        for (int i = 0; i < divisions; ++i) {
          // Each bar starts where the last one ended, so rounding leaves no gaps. Going left to
          // right, a front face covers part of the side face before it.
          const int xl = xr;
          xr = static_cast<int>(std::nearbyint(3 + (i + 1) * step3));
          const int t = level(v(i), h - 16) + 3;
          const auto face = [&](const QColor& c, QPolygon polygon) {
            p.setPen(c);
            p.setBrush(c);
            p.drawPolygon(polygon);
          };
          face(color, QPolygon({QPoint(xl, h - 3), QPoint(xr, h - 3), QPoint(xr, h - t),
                                QPoint(xl, h - t)}));
          face(side, QPolygon({QPoint(xr, h - 3), QPoint(xr + 10, h - 13),
                               QPoint(xr + 10, h - 10 - t), QPoint(xr, h - t)}));
          face(top, QPolygon({QPoint(xr, h - t), QPoint(xr + 10, h - 10 - t),
                              QPoint(xl + 10, h - 10 - t), QPoint(xl, h - t)}));
        }
        break;
      }
      case TTrendStyle::tsFilled:
        p.setPen(color);
        p.setBrush(color);
        // Each piece joins two neighbouring values, so there is one fewer than divisions.
        for (int i = 0; i + 1 < divisions; ++i) {
          const int x1 = static_cast<int>(std::nearbyint(3 + i * step + step / 2));
          const int x2 = static_cast<int>(std::nearbyint(x1 + step));
          p.drawPolygon(QPolygon({QPoint(x1, h - 3), QPoint(x2, h - 3),
                                  QPoint(x2, h - (level(v(i + 1), h - 6) + 3)),
                                  QPoint(x1, h - (level(v(i), h - 6) + 3))}));
        }
        break;
    }
    // Ends painting on image before it is read as a source.
    p.end();
    // Onto the control's surface, as our paint copies its bitmap.
    QPainter copy(&screen);
    copy.drawImage(0, 0, image);
    benchmark::DoNotOptimize(screen.constBits());
  }
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"size", "style"});
  // The bounds are the lengths of kSetups and kStyles and must change with them.
  for (int size = 0; size < 2; ++size) {
    for (int style = 0; style < 5; ++style) b->Args({size, style});
  }
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(OurPaint)->Apply(Cases);
BENCHMARK(QtPaint)->Apply(Cases);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform when constructed; a value already
  // set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
