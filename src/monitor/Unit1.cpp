// Zelmora - network traffic monitor. The monitor window's unit and its globals.
#include "monitor/Unit1.h"

namespace zelmora {

TStatArr Stats;
std::int32_t RateIn = 0;
std::int32_t RateOut = 0;
std::int32_t TrendIn = 0;
std::int32_t TrendOut = 0;
std::int32_t ScaleDivisor = 0;
std::string ProgramDir;
std::string SelectedConnection;

TSamplingGlobals SamplingGlobals() noexcept {
  return TSamplingGlobals{Stats, RateIn, RateOut, TrendIn, TrendOut};
}

}  // namespace zelmora
