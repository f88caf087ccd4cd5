// Zelmora - network traffic monitor. A D-Bus daemon of a test's own.
#pragma once

#include <sys/prctl.h>

#include <QProcess>
#include <QString>
#include <csignal>
#include <string>

#include "Files.h"

namespace zelmora::test {

// How long the daemon may take to start; a bound, not a measurement.
inline constexpr int kBusBoundMs = 5000;

// A bus daemon of the test's own, on a socket in a temporary folder, with no services to
// start (a session bus would start a notification daemon installed on the machine), where
// anything may be sent, received and owned. Killed when it goes, and with the test process
// should that abort.
class TPrivateBus {
 public:
  TPrivateBus() {
    const std::string config = FFolder.Path() + "/bus.conf";
    test::Put(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
              "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
              "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:dir=" +
                  FFolder.Path() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                  "<allow own=\"*\"/></policy>"
                  "</busconfig>\n");
    FDaemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=%1").arg(QString::fromStdString(config)),
                   QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    // The address comes as the daemon's first line once it listens.
    for (int i = 0; i < 100 && !FDaemon.canReadLine(); ++i) {
      if (!FDaemon.waitForReadyRead(kBusBoundMs / 100) && FDaemon.state() == QProcess::NotRunning) {
        break;
      }
    }
    FAddress = FDaemon.readLine().trimmed().toStdString();
  }
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;
  ~TPrivateBus() {
    FDaemon.kill();
    FDaemon.waitForFinished(kBusBoundMs);
  }

  // "unix:path=...,guid=..."; empty when the daemon did not start.
  [[nodiscard]] const std::string& Address() const noexcept { return FAddress; }

 private:
  TTempFolder FFolder;
  QProcess FDaemon;
  std::string FAddress;
};

}  // namespace zelmora::test
