// Zelmora - network traffic monitor. Tests of the choice of display server and of window
// positions where the display server keeps them to itself.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/DisplaySession.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {
namespace {

TEST(DisplaySessionTest, AWaylandSessionWithXWaylandRunsUnderX11UnlessTheUserChose) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    const char* Expected;
  };
  const TCase cases[] = {
      {"X11", {"", "", ":0", false}, ""},
      {"Wayland with XWayland", {"", "wayland-0", ":0", false}, "xcb;wayland"},
      {"Wayland alone", {"", "wayland-0", "", false}, "wayland"},
      {"Wayland with XWayland, QT_QPA_PLATFORM", {"wayland", "wayland-0", ":0", false}, ""},
      {"Wayland alone, QT_QPA_PLATFORM", {"offscreen", "wayland-0", "", false}, ""},
      {"Wayland with XWayland, -platform", {"", "wayland-0", ":0", true}, ""},
      {"no display at all", {"", "", "", false}, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ChooseQtPlatform(c.Environment), c.Expected) << c.Session;
  }
}

TEST(DisplaySessionTest, PlatformArgumentAsQtReadsIt) {
  struct TCase {
    std::vector<const char*> Arguments;
    bool Expected;
  };
  const TCase cases[] = {
      {{"zelmora"}, false},
      {{"zelmora", "-platform", "wayland"}, true},
      {{"zelmora", "--platform", "xcb"}, true},
      {{"zelmora", "-style", "fusion", "-platform", "xcb"}, true},
      {{"zelmora", "-platform"}, false},  // no name: Qt chooses as before
      {{"zelmora", "-platformtheme", "gtk3"}, false},
      {{"-platform", "xcb"}, false},  // argv[0] is the program, whatever its name
  };
  for (const TCase& c : cases) {
    std::string line;
    for (const char* argument : c.Arguments) line += std::string(argument) + " ";
    EXPECT_EQ(HasPlatformArgument(static_cast<int>(c.Arguments.size()), c.Arguments.data()),
              c.Expected)
        << line;
  }
}

// The window system reports a move: under X11 the form takes it; where positions are unknown
// the position the program set stays, and sizes are taken either way.
TEST(DisplaySessionTest, WhereWindowPositionsAreUnknownTheFormKeepsTheOneItWasGiven) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "X11" : "native Wayland");
    Screen.SetWindowPositionsKnownForTesting(known);
    TForm form;
    form.SetBounds(60, 80, 300, 218);
    form.WindowMoved(0, 0);
    form.WindowResized(332, 190);
    EXPECT_EQ(form.Left(), known ? 0 : 60);
    EXPECT_EQ(form.Top(), known ? 0 : 80);
    EXPECT_EQ(form.Width(), 340);
    EXPECT_EQ(form.Height(), 218);
    form.SetBounds(10, 20, 340, 218);
    EXPECT_EQ(form.Left(), 10);
    EXPECT_EQ(form.Top(), 20);
  }
  Screen.SetWindowPositionsKnownForTesting(std::nullopt);
  EXPECT_TRUE(Screen.WindowPositionsKnown()) << "offscreen, like X11, knows positions";
}

class TNavyPanel final : public TPanel {
 protected:
  void Paint() override {
    Canvas().Brush.SetColor(clNavy);
    Canvas().FillRect(ClientRect());
  }
};

// A Wayland window's pixels carry alpha (Qt paints it into ARGB32 premultiplied); an X11
// window's do not. A chart must come out opaque in both, or a compositor shows it see-through.
TEST(DisplaySessionTest, AChartIsOpaqueInAWindowWithAlpha) {
  TNavyPanel panel;
  panel.SetBounds(0, 0, 12, 6);
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    SCOPED_TRACE(format);
    QImage window(12, 6, format);
    window.fill(Qt::transparent);
    panel.Widget().Widget->render(&window);
    EXPECT_EQ(window.pixel(0, 0), 0xFF000080u);
    EXPECT_EQ(window.pixel(11, 5), 0xFF000080u);
  }
}

}  // namespace
}  // namespace zelmora
