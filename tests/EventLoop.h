// Zelmora - network traffic monitor. Serving the Qt event loop in tests, bounded in time.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

namespace zelmora::test {

// Serves the event loop until done() holds, for at most limitMs milliseconds; returns what
// done() says then. done() is asked every 2 ms.
inline bool ServeEventsUntil(const std::function<bool()>& done, int limitMs = 5000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Serves the event loop for milliseconds of real time: for checking that something does not
// happen within a given time.
inline void ServeEventsFor(int milliseconds) {
  bool over = false;
  QTimer::singleShot(milliseconds, [&over] { over = true; });
  ServeEventsUntil([&over] { return over; }, milliseconds + 5000);
}

}  // namespace zelmora::test
