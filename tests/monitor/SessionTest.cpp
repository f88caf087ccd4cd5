// Zelmora - network traffic monitor. Tests of what the window saves when it runs as a native
// Wayland client, whose position only the compositor knows.
#include <gtest/gtest.h>

#include "MonitorFixture.h"

namespace zelmora::test {
namespace {

// The compositor places the window and Qt reports a position of its own choosing; closing
// must then write back the stored position, and the width as the user left it.
TEST_F(MonitorTest, ClosingWritesTheStoredPositionWhereTheWindowCannotKnowItsOwn) {
  struct TCase {
    const char* Session;
    bool PositionsKnown;
    const char* Left;
    const char* Top;
  };
  for (const TCase& c :
       {TCase{"X11", true, "0", "0"}, TCase{"native Wayland", false, "60", "80"}}) {
    SCOPED_TRACE(c.Session);
    Screen.SetWindowPositionsKnownForTesting(c.PositionsKnown);
    Settings("[Trafic]\r\nVLinks=60\r\nVOben=80\r\n");
    Start();
    Form->WindowMoved(0, 0);        // where the window system says the window is
    Form->WindowResized(332, 190);  // the user made it wider
    Form->FormDestroy();
    EXPECT_EQ(Stored("Trafic", "Breite"), "340");
    EXPECT_EQ(Stored("Trafic", "VLinks"), c.Left);
    EXPECT_EQ(Stored("Trafic", "VOben"), c.Top);
    Form.reset();
  }
  Screen.SetWindowPositionsKnownForTesting(std::nullopt);
}

}  // namespace
}  // namespace zelmora::test
