// Zelmora - network traffic monitor. Tests of the choice of display server and of window
// positions where the display server keeps them to itself.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/DisplaySession.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/ControlsPrivate.h"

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

// Probes that answer from sets of names and record what was asked.
struct TFakeDisplays {
  std::set<std::string> X11Displays;     // displays that answer
  std::set<std::string> WaylandSockets;  // socket paths that answer
  std::set<std::string> MissingPlugins;  // platforms whose plugin is not installed
  std::vector<std::string> Asked = {};

  TDisplayProbes Probes() {
    return {[this](const std::string& display) {
              Asked.push_back("x11 " + display);
              return X11Displays.count(display) > 0;
            },
            [this](const std::string& socket) {
              Asked.push_back("wayland " + socket);
              return WaylandSockets.count(socket) > 0;
            },
            [this](const std::string& platform) { return MissingPlugins.count(platform) > 0; }};
  }
};

TEST(DisplaySessionTest, ADisplayThatCannotBeOpenedIsOneLineSayingWhatWasTried) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    TFakeDisplays Displays;
    std::optional<std::string> Expected;
    std::vector<std::string> Asked;
  };
  const std::string hint = " (set DISPLAY or WAYLAND_DISPLAY)";
  TDisplayEnvironment x11;
  x11.X11Display = ":0";
  TDisplayEnvironment xwayland;  // as the program asks for it in a Wayland session
  xwayland.QtPlatform = "xcb;wayland";
  xwayland.X11Display = ":1";
  xwayland.WaylandDisplay = "wayland-1";
  xwayland.RuntimeDir = "/run/user/1000";
  TDisplayEnvironment native = xwayland;
  native.QtPlatform = "wayland";
  native.X11Display.clear();
  TDisplayEnvironment nativeAbsolute = native;
  nativeAbsolute.WaylandDisplay = "/run/compositor";
  nativeAbsolute.RuntimeDir.clear();
  TDisplayEnvironment nativeNoRuntime = native;
  nativeNoRuntime.RuntimeDir.clear();
  TDisplayEnvironment pluginPath = native;
  pluginPath.PluginPathGiven = true;
  TDisplayEnvironment displayArgument = x11;
  displayArgument.DisplayArgument = ":5";
  TDisplayEnvironment platformArgument = x11;
  platformArgument.QtPlatform = "xcb";
  platformArgument.PlatformName = "wayland:nowindowdecoration";
  platformArgument.RuntimeDir = "/run/user/1000";
  TDisplayEnvironment offscreen;
  offscreen.QtPlatform = "offscreen";
  const std::string socket = "/run/user/1000/wayland-1";

  const TCase cases[] = {
      {"X11", x11, {{":0"}, {}, {}}, std::nullopt, {"x11 :0"}},
      {"X11, display gone", x11, {}, "cannot open display ':0'" + hint, {"x11 :0"}},
      {"nothing set", {}, {}, "cannot open display: DISPLAY is not set" + hint, {}},
      {"XWayland answers", xwayland, {{":1"}, {}, {}}, std::nullopt, {"x11 :1"}},
      {"XWayland gone, Wayland answers",
       xwayland,
       {{}, {socket}, {}},
       std::nullopt,
       {"x11 :1", "wayland " + socket}},
      {"neither answers",
       xwayland,
       {},
       "cannot open display ':1', and cannot connect to Wayland display 'wayland-1'" + hint,
       {"x11 :1", "wayland " + socket}},
      {"native Wayland", native, {{}, {socket}, {}}, std::nullopt, {"wayland " + socket}},
      {"native Wayland without its plugin",
       native,
       {{}, {socket}, {"wayland"}},
       "Qt's Wayland platform plugin 'wayland' is not installed (package qt6-wayland)",
       {}},
      {"a plugin path of the user's",
       pluginPath,
       {{}, {socket}, {"wayland"}},
       std::nullopt,
       {"wayland " + socket}},
      {"XWayland gone, no Wayland plugin",
       xwayland,
       {{}, {socket}, {"wayland"}},
       "cannot open display ':1', and Qt's Wayland platform plugin 'wayland' is not installed "
       "(package qt6-wayland)" +
           hint,
       {"x11 :1"}},
      {"an absolute WAYLAND_DISPLAY",
       nativeAbsolute,
       {{}, {"/run/compositor"}, {}},
       std::nullopt,
       {"wayland /run/compositor"}},
      {"no XDG_RUNTIME_DIR",
       nativeNoRuntime,
       {},
       "cannot connect to Wayland display 'wayland-1': XDG_RUNTIME_DIR is not set" + hint,
       {}},
      {"-display", displayArgument, {{":5"}, {}, {}}, std::nullopt, {"x11 :5"}},
      {"-platform",
       platformArgument,
       {},
       "cannot connect to Wayland display 'wayland-0'" + hint,
       {"wayland /run/user/1000/wayland-0"}},
      {"offscreen", offscreen, {}, std::nullopt, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Session);
    TFakeDisplays displays = c.Displays;
    EXPECT_EQ(DisplayProblem(c.Environment, displays.Probes()), c.Expected);
    EXPECT_EQ(displays.Asked, c.Asked);
  }
}

TEST(DisplaySessionTest, ThePlatformsQtTriesAsQtChoosesThem) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    std::vector<std::string> Expected;
  };
  TDisplayEnvironment plain;
  TDisplayEnvironment kde;
  kde.SessionType = "wayland";
  kde.Desktop = "KDE:plasmawayland";
  TDisplayEnvironment gnome = kde;
  gnome.Desktop = "ubuntu:GNOME:";
  TDisplayEnvironment variable = kde;
  variable.QtPlatform = "xcb;wayland-egl:option";
  TDisplayEnvironment argument = variable;
  argument.PlatformName = "offscreen";
  const TCase cases[] = {
      {"no session type", plain, {"xcb"}},    {"KDE on Wayland", kde, {"wayland", "xcb"}},
      {"GNOME on Wayland", gnome, {"xcb"}},   {"QT_QPA_PLATFORM", variable, {"xcb", "wayland-egl"}},
      {"-platform", argument, {"offscreen"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(QtPlatformsTried(c.Environment), c.Expected) << c.Session;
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
