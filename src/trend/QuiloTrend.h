// Zelmora - network traffic monitor. The trend chart control.
#pragma once

#include <cstdint>
#include <set>

namespace zelmora {

enum class TTrendStyle : std::uint8_t { tsBar, tsLine, tsScatter, ts3D, tsFilled };
enum class TTrendOption : std::uint8_t { toValues, toTwin };
using TTrendOptions = std::set<TTrendOption>;
enum class TGridStyle : std::uint8_t { gsNone, gsXGrid, gsYGrid, gsFull };

// How many values a chart keeps.
inline constexpr int kTrendCapacity = 100;

}  // namespace zelmora
