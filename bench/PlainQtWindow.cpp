// Zelmora - network traffic monitor. plain_qt_window: the second reference of
// bench/program.sh, a plain Qt 6 Widgets program that shows what the monitor window shows,
// written the way Qt's examples write such a window: a combo box of interfaces, two rate
// labels, two 161 x 73 chart images redrawn with QPainter, a scale label over each, and two
// 1-second timers (one reads the counters, one updates the display).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <deque>

namespace {

constexpr int kChartWidth = 161;
constexpr int kChartHeight = 73;
constexpr int kValues = kChartWidth / 7;

// A chart: the last kValues values (0..100) drawn as bars into an image that the paint
// event copies to the screen, with its scale label in the top-left corner.
class TChart final : public QWidget {
 public:
  TChart(QColor color, QWidget* parent)
      : QWidget(parent),
        FColor(color),
        FImage(kChartWidth, kChartHeight, QImage::Format_RGB32),
        FScale(new QLabel("64Kbps", this)),
        FValues(kValues, 0) {
    setFixedSize(kChartWidth, kChartHeight);
    FScale->setStyleSheet("color: white");
    FScale->move(0, 0);
    Draw();
  }
  void Add(int value, const QString& scale) {
    FValues.pop_front();
    FValues.push_back(std::clamp(value, 0, 100));
    FScale->setText(scale);
    Draw();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, FImage); }

 private:
  void Draw() {
    FImage.fill(FColor);
    QPainter painter(&FImage);
    painter.setPen(Qt::white);
    for (int y = 0; y <= 100; y += 24) {
      const int row = kChartHeight - 1 - y * (kChartHeight - 1) / 100;
      painter.drawLine(0, row, kChartWidth - 1, row);
    }
    painter.setBrush(Qt::yellow);
    for (int i = 0; i < kValues; ++i) {
      const int height = FValues[static_cast<std::size_t>(i)] * (kChartHeight - 1) / 100;
      painter.drawRect(i * 7, kChartHeight - 1 - height, 6, height);
    }
  }

  QColor FColor;
  QImage FImage;
  QLabel* FScale;
  std::deque<int> FValues;
};

std::uint64_t Counter(const QString& interface, const char* name) {
  QFile file("/sys/class/net/" + interface + "/statistics/" + name);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.readAll().trimmed().toULongLong();
}

QString RateText(std::uint64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + " Byte/s";
  if (bytes <= 1048576) return QString::number(bytes / 1024) + " KB/s";
  return QString::number(bytes / 1048576) + " MB/s";
}

class TPlainWindow final : public QWidget {
 public:
  TPlainWindow() {
    setWindowTitle("Plain Qt window");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FInterfaces = new QComboBox(this);
    FInterfaces->setEditable(true);
    FInterfaces->addItems(QDir("/sys/class/net").entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    FInterfaces->setCurrentText("lo");
    FOutText = new QLabel("Traffic out", this);
    FInText = new QLabel("Traffic in", this);
    FOutChart = new TChart(QColor(0, 128, 0), this);
    FInChart = new TChart(QColor(0, 0, 128), this);
    layout->addWidget(FInterfaces);
    layout->addWidget(FOutText);
    layout->addWidget(FOutChart);
    layout->addWidget(FInText);
    layout->addWidget(FInChart);
    QObject::connect(&FSampling, &QTimer::timeout, this, [this] { Sample(); });
    QObject::connect(&FDisplay, &QTimer::timeout, this, [this] { Show(); });
    Sample();
    FSampling.start(1000);
    FDisplay.start(1000);
  }

 private:
  void Sample() {
    const QString interface = FInterfaces->currentText();
    const std::uint64_t in = Counter(interface, "rx_bytes");
    const std::uint64_t out = Counter(interface, "tx_bytes");
    FRateIn = in >= FIn ? in - FIn : 0;
    FRateOut = out >= FOut ? out - FOut : 0;
    FIn = in;
    FOut = out;
  }
  void Show() {
    // The same ladder as the monitor's: bits per second of the busier direction.
    const std::uint64_t bits = 8 * std::max(FRateIn, FRateOut);
    struct Step {
      std::uint64_t Limit;
      const char* Name;
      std::uint64_t Divisor;
    };
    static constexpr Step kSteps[] = {
        {64000, "64Kbps", 1},
        {128000, "128Kbps", 2},
        {256000, "256Kbps", 4},
        {768000, "768Kbps", 12},
        {1500000, "1,5Mbps", 24},
        {10000000, "10Mbps", 156},
        {100000000, "100Mbps", 1562},
        {1000000000, "1Gbps", 15625},
        {10000000000, "10Gbps", 156250},
        {UINT64_MAX, "100Gbps", 1562500},
    };
    const Step& step = *std::find_if(std::begin(kSteps), std::end(kSteps),
                                     [bits](const Step& s) { return bits <= s.Limit; });
    FOutChart->Add(static_cast<int>(std::min<std::uint64_t>(FRateOut / 100 / step.Divisor, 100)),
                   step.Name);
    FInChart->Add(static_cast<int>(std::min<std::uint64_t>(FRateIn / 100 / step.Divisor, 100)),
                  step.Name);
    FOutText->setText("Traffic out  " + RateText(FRateOut));
    FInText->setText("Traffic in  " + RateText(FRateIn));
  }

  QComboBox* FInterfaces;
  QLabel* FOutText;
  QLabel* FInText;
  TChart* FOutChart;
  TChart* FInChart;
  QTimer FSampling;
  QTimer FDisplay;
  std::uint64_t FIn = 0, FOut = 0, FRateIn = 0, FRateOut = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TPlainWindow window;
  window.show();
  return QApplication::exec();
}
