// Zelmora - network traffic monitor. What the error box shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>

#include "platform/Forms.h"

namespace zelmora {
namespace {

// Shows the box and reads its text back from the open dialog, then closes it.
QString ShownText(const std::string& message) {
  QString text;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      seen = true;
      box->done(QMessageBox::Ok);
    }
  });
  Application.ShowErrorBox(message);
  EXPECT_TRUE(seen) << "no error box opened";
  return text;
}

TEST(ErrorBox, ShowsFileNamesAsTheUserReadsThem) {
  // A folder named with a German letter and one with a letter that Windows-1252 lacks (the
  // Hungarian double acute); the message carries both in UTF-8.
  const std::string message =
      "In /home/j\xC3\xBCrgen/Bal\xC5\x91/Config/Config.ini kann nicht geschrieben werden";
  const QString shown = ShownText(message);
  EXPECT_EQ(shown.indexOf(QChar(0x00FC)), 10);  // ü
  EXPECT_EQ(shown.indexOf(QChar(0x0151)), 19);  // ő
  EXPECT_EQ(shown.toStdString(), message + ".");
}

}  // namespace
}  // namespace zelmora
