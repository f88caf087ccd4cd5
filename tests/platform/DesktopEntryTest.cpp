// Zelmora - network traffic monitor. Tests of what the running program tells the desktop
// about itself.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/Forms.h"

namespace zelmora {
namespace {

// Without it a Wayland desktop cannot find the installed entry's name and icon.
TEST(DesktopEntryTest, SetupNamesTheInstalledDesktopEntry) {
  QGuiApplication::setDesktopFileName({});
  int argc = 0;
  Application.Setup(argc, nullptr);  // the test's Qt application object is there already
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), ZELMORA_APP_ID);
}

}  // namespace
}  // namespace zelmora
