// Zelmora - network traffic monitor. The monitor window's unit and its globals.
#pragma once

#include <cstdint>
#include <string>

#include "sampling/Statistics.h"

namespace zelmora {

// One set per process, empty or 0 at start.
extern TStatArr Stats;
extern std::int32_t RateIn;   // bytes received by the selected interface in the last tick
extern std::int32_t RateOut;  // bytes sent by the selected interface in the last tick
extern std::int32_t TrendIn;  // RateIn div 100
extern std::int32_t TrendOut; // RateOut div 100
extern std::int32_t ScaleDivisor;
extern std::string ProgramDir;
extern std::string SelectedConnection;

// References to the globals that sampling writes.
[[nodiscard]] TSamplingGlobals SamplingGlobals() noexcept;

}  // namespace zelmora
