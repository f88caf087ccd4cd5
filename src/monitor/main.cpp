// Zelmora - network traffic monitor. Program entry.
//
// For now a plain window that samples the first interface of the table once a second and
// shows its figures; the full monitor window replaces it.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "monitor/Unit1.h"
#include "platform/IPHLPAPI.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelmora"));

  auto source = zelmora::CreateIfTableSource();
  zelmora::TCustomComboBox interfaces;
  zelmora::TTimer timer2;
  zelmora::TTrafficSampler sampler(*source, interfaces, timer2, zelmora::SamplingGlobals());
  sampler.CaptureMIBData(true);

  QLabel window;
  window.setWindowTitle(QStringLiteral("Zelmora V.1.2"));
  window.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  window.setMinimumWidth(169);
  auto show = [&] {
    window.setText(QStringLiteral("%1\nTraffic out  %2 Byte/s\nTraffic in  %3 Byte/s")
                       .arg(QString::fromLatin1(interfaces.Text()))
                       .arg(zelmora::RateOut)
                       .arg(zelmora::RateIn));
  };
  timer2.OnTimer = [&] {
    sampler.Timer2Timer();
    show();
  };
  show();
  window.show();
  return QApplication::exec();
}
