// Zelmora - network traffic monitor. Tests of the custom-drawn panel: repaint requests
// coalesce, and the screen's paint goes through the dispatcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <stdexcept>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "platform/ControlsPrivate.h"
#include "platform/Dispatch.h"
#include "platform/ExtCtrls.h"

namespace zelmora {
namespace {

class TCountingPanel final : public TPanel {
 public:
  int Paints = 0;
  bool Fail = false;

 protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush.SetColor(clNavy);
    Canvas().FillRect(ClientRect());
    if (Fail) throw std::runtime_error("paint failed");
  }
};

// Lets the event loop deliver what is queued, a bounded number of rounds.
void DeliverEvents() {
  for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

TEST(TPanel, SeveralRequestsBeforeADrawingGiveOnePaint) {
  TCountingPanel panel;
  panel.SetBounds(0, 0, 40, 20);
  QWidget* widget = panel.Widget().Widget;
  widget->show();
  DeliverEvents();
  const int shown = panel.Paints;
  EXPECT_GE(shown, 1);
  EXPECT_FALSE(panel.PaintPending());

  panel.Invalidate();
  panel.Invalidate();
  panel.Invalidate();
  EXPECT_TRUE(panel.PaintPending());
  widget->repaint();  // what the event loop does for the queued request, at once
  EXPECT_EQ(panel.Paints, shown + 1);
  EXPECT_FALSE(panel.PaintPending());
  EXPECT_EQ(panel.Canvas().Pixel(39, 19), clNavy);
}

// The requests go the way the program's do: through the event loop, which delivers the
// screen's paint.
TEST(TPanel, RequestsBeforeTheEventLoopRunsGiveOnePaint) {
  TCountingPanel panel;
  panel.SetBounds(0, 0, 40, 20);
  panel.Widget().Widget->show();
  ASSERT_TRUE(test::ServeEventsUntil([&] { return panel.Paints > 0 && !panel.PaintPending(); }));
  for (int round = 1; round <= 3; ++round) {
    const int before = panel.Paints;
    for (int request = 0; request < 5; ++request) panel.Invalidate();
    EXPECT_TRUE(test::ServeEventsUntil([&] { return !panel.PaintPending(); })) << round;
    test::ServeEventsFor(20);  // a second paint, if one were queued, would come by now
    EXPECT_EQ(panel.Paints, before + 1) << round;
  }
}

TEST(TPanel, AFailedPaintIsShownAndGoesNoFurther) {
  TCountingPanel panel;
  panel.SetBounds(0, 0, 10, 10);
  panel.Fail = true;
  std::vector<std::string> shown;
  SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
  panel.PaintHandler();
  SetErrorHandler(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"paint failed"});
  EXPECT_EQ(panel.Paints, 1);
}

TEST(TPanel, ColorAndSizeAskForARepaint) {
  TCountingPanel panel;
  const int before = panel.InvalidateCount();
  panel.SetColor(clRed);
  panel.SetColor(clRed);
  panel.SetBounds(0, 0, 30, 30);
  panel.SetBounds(5, 5, 30, 30);  // a move alone does not
  EXPECT_EQ(panel.InvalidateCount() - before, 2);
  EXPECT_EQ(panel.Brush().Color(), clRed);
  EXPECT_EQ(panel.Canvas().Surface().Width(), 30);
}

}  // namespace
}  // namespace zelmora
