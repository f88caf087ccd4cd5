// Zelmora - network traffic monitor. The trend chart control.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/ExtCtrls.h"
#include "platform/Graphics.h"

namespace zelmora {

enum class TTrendStyle : std::uint8_t { tsBar, tsLine, tsScatter, ts3D, tsFilled };
enum class TTrendOption : std::uint8_t { toValues, toTwin };
enum class TGridStyle : std::uint8_t { gsNone, gsXGrid, gsYGrid, gsFull };

// A set of TTrendOption in one byte: bit 0 toValues, bit 1 toTwin.
class TTrendOptions {
 public:
  constexpr TTrendOptions() noexcept = default;
  constexpr TTrendOptions(std::initializer_list<TTrendOption> options) noexcept {
    for (const TTrendOption option : options)
      FBits = static_cast<std::uint8_t>(FBits | Bit(option));
  }
  [[nodiscard]] constexpr bool Contains(TTrendOption option) const noexcept {
    return (FBits & Bit(option)) != 0;
  }
  [[nodiscard]] constexpr std::uint8_t Bits() const noexcept { return FBits; }
  friend constexpr bool operator==(TTrendOptions, TTrendOptions) noexcept = default;

 private:
  static constexpr std::uint8_t Bit(TTrendOption option) noexcept {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(option));
  }
  std::uint8_t FBits = 0;
};

class TLabel;

// Carries no state; only the type of the About property.
class TQuiloTrendAboutBox {};

// A chart of up to 100 recent integer values in one of five styles, with an optional grid.
// Property writes never fail: out-of-range values are limited silently, a write of the
// current value does nothing, and a change only asks for a repaint; Paint draws later, once.
class TQuiloTrend : public TPanel {
 public:
  static constexpr int kCapacity = 100;
  using TSeries = std::array<std::int32_t, kCapacity>;
  // The margin the chart draws within, in pixels on each side: the first division starts at
  // x = kMargin, the baseline is row Height - kMargin, and kMargin rows stay free at the top.
  static constexpr int kMargin = 3;

  explicit TQuiloTrend(TControl* owner = nullptr);

  [[nodiscard]] TQuiloTrendAboutBox* About() const noexcept { return FAbout; }
  void SetAbout(TQuiloTrendAboutBox* value) noexcept { FAbout = value; }
  [[nodiscard]] std::int32_t MinVal() const noexcept { return FMinVal; }
  void SetMinVal(std::int32_t value);
  [[nodiscard]] std::int32_t MaxVal() const noexcept { return FMaxVal; }
  void SetMaxVal(std::int32_t value);
  [[nodiscard]] std::int32_t Divisions() const noexcept { return FDivisions; }
  void SetDivisions(std::int32_t value);
  [[nodiscard]] TTrendOptions Options() const noexcept { return FOptions; }
  void SetOptions(TTrendOptions value);
  [[nodiscard]] TTrendStyle Style() const noexcept { return FStyle; }
  void SetStyle(TTrendStyle value);
  [[nodiscard]] TColor ColorBase() const noexcept { return FColorBase; }
  void SetColorBase(TColor value);
  [[nodiscard]] TColor BackGroundColor() const noexcept { return FBackGroundColor; }
  void SetBackGroundColor(TColor value);
  [[nodiscard]] TGridStyle GridStyle() const noexcept { return FGridStyle; }
  void SetGridStyle(TGridStyle value);
  [[nodiscard]] TColor GridColor() const noexcept { return FGridColor; }
  void SetGridColor(TColor value);
  [[nodiscard]] std::int32_t GridXstep() const noexcept { return FGridXstep; }
  void SetGridXstep(std::int32_t value);
  [[nodiscard]] std::int32_t GridYstep() const noexcept { return FGridYstep; }
  void SetGridYstep(std::int32_t value);
  [[nodiscard]] bool AutoScale() const noexcept { return FAutoScale; }
  void SetAutoScale(bool value);

  // Scrolls the first series one place to the left and stores value, limited to the range
  // (above it only without AutoScale), as the newest entry.
  void AddValue(std::int32_t value);

  // The two series, all 100 entries (only 0 .. Divisions - 1 are in use).
  [[nodiscard]] const TSeries& Values() const noexcept { return FValues; }
  [[nodiscard]] const TSeries& Values2() const noexcept { return FValues2; }
  [[nodiscard]] std::int32_t DepthX() const noexcept { return FDepthX; }
  [[nodiscard]] std::int32_t DepthY() const noexcept { return FDepthY; }

  // Each channel of colour (top byte ignored) moved by offset and limited to 0..255.
  [[nodiscard]] static TColor ShadeColor(TColor color, std::int32_t offset) noexcept;

  // Draws the whole chart off-screen, then copies it onto Canvas in one step. An integer
  // overflow (huge ranges or values) raises EIntOverflow and leaves Canvas untouched.
  void Paint() override;

  // The label that names the chart's scale (the monitor shows one in the chart's corner), or
  // none. A screen reader reads its caption with the chart's description.
  void SetScaleLabel(const TLabel* label) noexcept { FScaleLabel = label; }
  // What a screen reader reads out for the chart: its newest value, the range of values it
  // draws and the scale label's caption, as "Latest value 23, range 0 to 100, scale 64Kbps".
  [[nodiscard]] std::string AccessibleDescription() const override;
  // Words the owner adds at the end of that description, after ", " (the monitor: the usage
  // totals of what the chart shows); empty: none.
  void SetDescriptionTail(std::string value) { FDescriptionTail = std::move(value); }
  [[nodiscard]] const std::string& DescriptionTail() const noexcept { return FDescriptionTail; }

 private:
  void AdjustMaxVal(std::int32_t value);
  void SetGridStep(std::int32_t& step, std::int32_t value, int limit);
  template <class T>
  void Change(T& field, T value);

  TQuiloTrendAboutBox* FAbout = nullptr;
  const TLabel* FScaleLabel = nullptr;
  std::string FDescriptionTail;
  TSeries FValues{};
  TSeries FValues2{};
  std::int32_t FDivisions;
  std::int32_t FMinVal;
  std::int32_t FMaxVal;
  TTrendStyle FStyle;
  TTrendOptions FOptions;
  TColor FColorBase;
  TColor FBackGroundColor;
  TGridStyle FGridStyle;
  TColor FGridColor;
  std::int32_t FGridXstep;
  std::int32_t FGridYstep;
  std::int32_t FDepthY;
  std::int32_t FDepthX;
  bool FAutoScale;
};

}  // namespace zelmora
