// Zelmora - network traffic monitor. The trend chart control.
#include "trend/QuiloTrend.h"
