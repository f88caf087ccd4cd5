// Zelmora - network traffic monitor. The interval timer of the toolkit layer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/Graphics.h"

namespace zelmora {

// Calls OnTimer every Interval milliseconds while Enabled, on the event loop's thread and
// through the handler dispatcher. Turning Enabled off and on again starts a new full
// countdown. Needs the application object (any Qt application) to exist.
class TTimer {
 public:
  TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();

  [[nodiscard]] bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  [[nodiscard]] int Interval() const noexcept { return FInterval; }
  void SetInterval(int milliseconds);

  std::function<void()> OnTimer;

  // Lets this timer tick in the event loop's wake-up for another's tick (leader; nullptr ends
  // it): right after each of the leader's ticks, once at least half of this timer's interval
  // has passed since its own last tick. By itself it then ticks only when the leader has not
  // brought it for one and a half intervals (the leader stopped), and from then on every
  // interval until the leader ticks again; a tick of the leader that comes too soon after one
  // of its own makes it wait for the leader's next. Two timers of one interval so wake the program
  // once per interval instead of twice; each keeps its own handler and its own Enabled.
  void Follow(TTimer* leader);

  // Runs this timer's own tick now, without its followers (for tests and tools).
  void Tick();

 private:
  void UpdateTimer();
  // The event loop's tick: this timer's own, then its followers'.
  void Timeout();
  void LeaderTicked();
  // A follower's tick; its own timer then waits wait milliseconds.
  void FollowerTick(int wait);

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  bool FEnabled = true;
  int FInterval = 1000;
};

// A custom-drawn control. Paint draws the whole control onto Canvas, a picture of the
// control's size that the screen shows (scaled without smoothing on high-density displays,
// so it stays crisp). The screen asks for Paint whenever it needs the control's area again;
// the program asks with Invalidate, and several requests before the next drawing give one.
// While the control has the keyboard focus the screen shows a dotted ring of inverted pixels
// along its edge over the picture; Canvas never holds it. Assistive technology presents the
// control as a graphic with its accessible name and AccessibleDescription.
class TPanel : public TControl {
 public:
  explicit TPanel(TControl* owner = nullptr);
  ~TPanel() override;

  // The control's colour; its brush is solid and always carries it.
  [[nodiscard]] TColor Color() const noexcept { return FBrush.Color(); }
  void SetColor(TColor value);
  [[nodiscard]] const TBrush& Brush() const noexcept { return FBrush; }

  [[nodiscard]] TRect ClientRect() const noexcept { return {0, 0, Width(), Height()}; }
  [[nodiscard]] TCanvas& Canvas() noexcept { return FCanvas; }

  // Asks for the whole control to be drawn again later.
  void Invalidate();
  // How many repaint requests were made, and whether one waits for its drawing.
  [[nodiscard]] int InvalidateCount() const noexcept { return FInvalidateCount; }
  [[nodiscard]] bool PaintPending() const noexcept { return FPaintPending; }

  // What the screen calls: runs Paint through the handler dispatcher, so an error in it is
  // shown and leaves Canvas as it was. A description that changed is then announced to
  // assistive technology.
  void PaintHandler();

  // What a screen reader reads out for the control besides its name, in the control's own
  // words: what the picture shows now. Asked for whenever assistive technology wants it.
  [[nodiscard]] virtual std::string AccessibleDescription() const { return {}; }
  // The tooltip for the point (x, y) of the control, when the mouse rests there: the hint,
  // unless the control tells its parts apart. Empty: no tooltip.
  [[nodiscard]] virtual std::string HintAt(int x, int y) const;
  // How often a changed description was announced to assistive technology.
  [[nodiscard]] int DescriptionChanges() const noexcept { return FDescriptionChanges; }

 protected:
  virtual void Paint() {}
  void Resized() override;
  // Canvas's pixels, for a control that draws them with a canvas of its own.
  [[nodiscard]] TPixelSurface& Surface() noexcept { return FSurface; }

 private:
  TBrush FBrush;
  TPixelSurface FSurface;
  TCanvas FCanvas{FSurface};
  std::string FAnnouncedDescription;
  int FInvalidateCount = 0;
  int FDescriptionChanges = 0;
  bool FPaintPending = false;
};

}  // namespace zelmora
