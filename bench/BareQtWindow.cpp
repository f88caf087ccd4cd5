// Zelmora - network traffic monitor. bare_qt_window: the reference of bench/program.sh, the
// least a Qt 6 Widgets window costs that shows a 161 x 73 picture (one chart's size)
// redrawn once a second: a timer fills the image with the next colour and asks for a
// repaint, and the paint event copies the image to the window.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class TBareWindow final : public QWidget {
 public:
  TBareWindow() : FImage(161, 73, QImage::Format_RGB32) {
    setWindowTitle("Bare Qt window");
    setFixedSize(FImage.size());
    FImage.fill(Qt::white);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FTimer.start(1000);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, FImage);
  }

 private:
  void Tick() {
    // A new colour each second, so every repaint puts different pixels on the screen.
    FHue = (FHue + 7) % 360;
    FImage.fill(QColor::fromHsv(FHue, 160, 200));
    update();
  }

  QImage FImage;
  QTimer FTimer;
  int FHue = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TBareWindow window;
  window.show();
  return QApplication::exec();
}
