// Zelmora - network traffic monitor. Tests of the hand-over's way back for a window that the
// user cannot grab: bringing it to the front moves it to the primary display's centre, and
// only then.
#include <gtest/gtest.h>

#include <QWidget>
#include <climits>
#include <optional>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/Forms.h"

namespace zelmora {
namespace {

// A laptop's display (the primary, 1024 x 768) with a larger one to its right.
class LostWindowTest : public testing::Test {
 protected:
  LostWindowTest() {
    Screen.SetSizeForTesting(std::pair{1024, 768});
    Screen.SetDisplaysForTesting(std::vector<TRect>{{0, 0, 1024, 768}, {1024, 0, 2944, 1080}});
    Screen.SetWindowPositionsKnownForTesting(true);
    Form.SetConstraints(169, 218, 218);
  }
  ~LostWindowTest() override {
    Screen.SetPrimaryDisplayForTesting(std::nullopt);
    Screen.SetDisplaysForTesting(std::nullopt);
    Screen.SetWindowPositionsKnownForTesting(std::nullopt);
  }
  TForm Form;
};

// Centred on the primary display as at a first start: ((1024 - 169) / 2, (768 - 218) / 2).
constexpr int kCentredLeft = 427;
constexpr int kCentredTop = 275;

// A window is lost when no display shows 64 x 32 pixels of its outer frame, or no display
// shows a part of its caption (the frame's top 24 rows as designed: 28 less the 4-pixel
// border below): the user can neither see enough of it nor drag it back.
TEST_F(LostWindowTest, AWindowTheUserCannotGrabComesBackToTheCentre) {
  struct Case {
    int left, top;
    bool grabbable;
  };
  const Case cases[] = {
      {427, 275, true},
      {-105, 0, true},         // 64 columns on the primary display
      {-106, 0, false},        // 63
      {-168, 0, false},        // a 1-pixel column: seen, but nothing to grab
      {-169, 0, false},        // just left of it
      {1024 - 16, 100, true},  // 16 columns on the primary, the rest on the larger display
      {0, -23, true},          // the caption's last row shows
      {0, -24, false},         // the caption is above the display, the rest is not
      {100, -30, false},
      {0, 768 - 32, true},   // 32 rows, caption included
      {0, 768 - 31, false},  // below the primary display, left of the larger one: 31 rows
      {0, 768, false},
      {1100, 900, true},             // lower on the larger display
      {2944 - 64, 1080 - 32, true},  // 64 x 32 in the larger display's corner
      {2944 - 63, 1080 - 32, false},
      {2944 - 64, 1080 - 31, false},
      {2775, 1079, false},  // its top row on the larger display's last row: a sliver
      {2944, 100, false},   // just right of it
      {1100, 1080, false},  // just below it
      {-5000, -5000, false},
      {5000, 5000, false},
      {INT_MAX - 100, INT_MAX - 100, false},  // far out, and no overflow on the way
      {INT_MIN, INT_MIN, false},
  };
  for (const Case& c : cases) {
    Form.SetBounds(c.left, c.top, 169, 218);
    Form.BringToFront();
    const int left = c.grabbable ? c.left : kCentredLeft;
    const int top = c.grabbable ? c.top : kCentredTop;
    EXPECT_EQ(Form.Left(), left) << c.left << "," << c.top;
    EXPECT_EQ(Form.Top(), top) << c.left << "," << c.top;
    EXPECT_EQ(Form.Width(), 169);
    EXPECT_EQ(Form.Height(), 218);
    EXPECT_EQ(Form.Widget().Widget->pos(), QPoint(left, top)) << "the window moved too";
  }
}

TEST_F(LostWindowTest, TheCentreFollowsTheWindowsWidth) {
  Form.SetBounds(-5000, 0, 300, 218);
  Form.BringToFront();
  EXPECT_EQ(Form.Left(), (1024 - 300) / 2);
  Form.SetBounds(-5000, 0, 1101, 218);  // wider than the display: -77 / 2 truncates to -38
  Form.BringToFront();
  EXPECT_EQ(Form.Left(), -38);
  EXPECT_EQ(Form.Top(), kCentredTop);
}

// The primary display need not begin at the desktop's origin: here it stands right of the
// laptop's display and lower, and the window comes back to its centre, not to a place
// worked out from its size alone (which lies on the laptop's display or in no display).
TEST_F(LostWindowTest, TheCentreIsThePrimaryDisplaysWhereverItStands) {
  struct Case {
    TRect primary;
    int left, top;
  };
  const Case cases[] = {
      // (1024 + (1920 - 169) / 2, 200 + (1080 - 218) / 2)
      {{1024, 200, 2944, 1280}, 1899, 631},
      // Left of the other display and higher: (-1280 + (1280 - 169) / 2, -200 + 403)
      {{-1280, -200, 0, 824}, -725, 203},
  };
  for (const Case& c : cases) {
    Screen.SetPrimaryDisplayForTesting(c.primary);
    Screen.SetDisplaysForTesting(std::vector<TRect>{{0, 0, 1024, 768}, c.primary});
    Form.SetBounds(5000, 5000, 169, 218);
    Form.BringToFront();
    EXPECT_EQ(Form.Left(), c.left) << c.primary.Left;
    EXPECT_EQ(Form.Top(), c.top) << c.primary.Left;
    EXPECT_TRUE(Screen.ShowsAnyPartOf(Form.Left(), Form.Top(), 169, 218));
  }
}

// Where windows do not learn their place (a native Wayland client) the position is only what
// the program set; and with no display at all there is no better place.
TEST_F(LostWindowTest, WithoutKnownPlacesOrDisplaysTheWindowStays) {
  Screen.SetWindowPositionsKnownForTesting(false);
  Form.SetBounds(5000, 5000, 169, 218);
  Form.BringToFront();
  EXPECT_EQ(Form.Left(), 5000);
  EXPECT_EQ(Form.Top(), 5000);

  Screen.SetWindowPositionsKnownForTesting(true);
  Screen.SetDisplaysForTesting(std::vector<TRect>{});
  Form.BringToFront();
  EXPECT_EQ(Form.Left(), 5000);
  EXPECT_EQ(Form.Top(), 5000);
}

TEST(TScreen, DisplaysAreTheScreensOfTheDesktop) {
  // The offscreen platform has one screen at the origin.
  const std::vector<TRect> displays = Screen.Displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].Left, 0);
  EXPECT_EQ(displays[0].Top, 0);
  EXPECT_EQ(displays[0].Right, Screen.Width());
  EXPECT_EQ(displays[0].Bottom, Screen.Height());
  EXPECT_EQ(Screen.Left(), 0);
  EXPECT_EQ(Screen.Top(), 0);
  EXPECT_TRUE(Screen.ShowsAnyPartOf(Screen.Width() - 1, Screen.Height() - 1, 10, 10));
  EXPECT_FALSE(Screen.ShowsAnyPartOf(Screen.Width(), 0, 10, 10));
}

}  // namespace
}  // namespace zelmora
