// Zelmora - network traffic monitor. The text of the program's windows: the dialog font and
// the plain labels set in it, and the labels that name a chart's scale in its corner, shared
// by the monitor window and the usage window.
#pragma once

#include <string>

#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "trend/QuiloTrend.h"

namespace zelmora {

// The windows' font: the dialog font, in the window text colour.
[[nodiscard]] TFont WindowFont();

// The scale labels' small fixed-pitch face, at the height of the dialog font (which the
// windows' other labels and the combo box take over).
[[nodiscard]] TFont ScaleFont();

// Puts label on parent at top, in the dialog font, with caption, opaque on the window's
// colour; its width and height follow the caption.
void LoadWindowLabel(TLabel& label, TForm& parent, int top, const std::string& caption);

// Puts label in chart's top-left corner as the label that names the chart's scale, in the
// scale face, with caption, in black or white, whichever reads better on the chart's surface.
// The chart shows through it, a right-click on it is one on the chart (its menu, where it has
// one), and a screen reader reads it with the chart.
void LoadScaleLabel(TLabel& label, TQuiloTrend& chart, const std::string& caption);

}  // namespace zelmora
