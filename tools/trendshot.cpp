// Zelmora - network traffic monitor. trendshot: renders one trend chart to a PNG file, so
// that a style can be looked at without running the program.
//
//   trendshot --out FILE.png [--width 161] [--height 73] [--style bar|line|scatter|3d|filled]
//             [--divisions N] [--min N] [--max N] [--autoscale] [--values]
//             [--grid none|x|y|full] [--gridxstep N] [--gridystep N] [--color RRGGBB]
//             [--background RRGGBB] [--gridcolor RRGGBB] [--add v1,v2,...]
//
// Every option is one property write through the chart's write rules, in the order a form
// loader uses: size first, then the colour, then the chart's own properties in declaration
// order; then the --add values go through AddValue in order, and one paint is saved 1:1.
// A bad option or value is reported and ends the program with status 2.
#include <QApplication>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "trend/QuiloTrend.h"

namespace {

using namespace zelmora;

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::int32_t ParseInt(std::string_view option, std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    throw TUsageError("--" + std::string(option) + ": not a 32-bit integer: " + std::string(text));
  }
  return value;
}

// RRGGBB as people write colours; the chart's colours keep red in the low byte.
TColor ParseColor(std::string_view option, std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.size() != 6 || error != std::errc{} || end != text.data() + text.size()) {
    throw TUsageError("--" + std::string(option) + ": not a colour RRGGBB: " + std::string(text));
  }
  return (value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16);
}

template <class T>
T ParseChoice(std::string_view option, std::string_view text,
              const std::map<std::string_view, T>& choices) {
  const auto found = choices.find(text);
  if (found == choices.end()) {
    throw TUsageError("--" + std::string(option) + ": unknown value: " + std::string(text));
  }
  return found->second;
}

std::vector<std::int32_t> ParseList(std::string_view text) {
  std::vector<std::int32_t> values;
  for (;;) {
    const std::size_t comma = text.find(',');
    values.push_back(ParseInt("add", text.substr(0, comma)));  // an empty item is refused
    if (comma == std::string_view::npos) return values;
    text.remove_prefix(comma + 1);
  }
}

struct TOptions {
  std::string Out;
  std::map<std::string, std::string> Values;  // option name -> value ("" for switches)
};

TOptions ParseArguments(int argc, char* argv[]) {
  static const std::map<std::string_view, bool> kKnown = {
      {"out", true},       {"width", true},      {"height", true},    {"style", true},
      {"divisions", true}, {"min", true},        {"max", true},       {"autoscale", false},
      {"values", false},   {"grid", true},       {"gridxstep", true}, {"gridystep", true},
      {"color", true},     {"background", true}, {"gridcolor", true}, {"add", true}};
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") throw TUsageError("not an option: " + std::string(arg));
    const std::string name(arg.substr(2));
    const auto known = kKnown.find(name);
    if (known == kKnown.end()) throw TUsageError("unknown option: " + std::string(arg));
    std::string value;
    if (known->second) {
      if (i + 1 >= argc) throw TUsageError("missing value for " + std::string(arg));
      value = argv[++i];
    }
    options.Values[name] = value;
  }
  const auto out = options.Values.find("out");
  if (out == options.Values.end() || out->second.empty())
    throw TUsageError("--out FILE.png is required");
  options.Out = out->second;
  return options;
}

void Configure(TQuiloTrend& trend, const TOptions& options) {
  const auto has = [&](const char* name) { return options.Values.count(name) != 0; };
  const auto text = [&](const char* name) -> std::string_view { return options.Values.at(name); };
  const auto number = [&](const char* name) { return ParseInt(name, text(name)); };

  // Up to 16384 pixels a side: a chart, not a poster (and no allocation of gigabytes).
  const auto side = [&](const char* name, std::int32_t fallback) {
    const std::int32_t value = has(name) ? number(name) : fallback;
    if (value < 1 || value > 16384) {
      throw TUsageError("--" + std::string(name) + ": must lie in 1..16384");
    }
    return value;
  };
  trend.SetBounds(0, 0, side("width", 161), side("height", 73));
  if (has("color")) trend.SetColor(ParseColor("color", text("color")));
  if (has("min")) trend.SetMinVal(number("min"));
  if (has("max")) trend.SetMaxVal(number("max"));
  if (has("divisions")) trend.SetDivisions(number("divisions"));
  if (has("values")) trend.SetOptions({TTrendOption::toValues});
  if (has("style")) {
    trend.SetStyle(ParseChoice<TTrendStyle>("style", text("style"),
                                            {{"bar", TTrendStyle::tsBar},
                                             {"line", TTrendStyle::tsLine},
                                             {"scatter", TTrendStyle::tsScatter},
                                             {"3d", TTrendStyle::ts3D},
                                             {"filled", TTrendStyle::tsFilled}}));
  }
  if (has("background")) trend.SetBackGroundColor(ParseColor("background", text("background")));
  if (has("grid")) {
    trend.SetGridStyle(ParseChoice<TGridStyle>("grid", text("grid"),
                                               {{"none", TGridStyle::gsNone},
                                                {"x", TGridStyle::gsXGrid},
                                                {"y", TGridStyle::gsYGrid},
                                                {"full", TGridStyle::gsFull}}));
  }
  if (has("gridcolor")) trend.SetGridColor(ParseColor("gridcolor", text("gridcolor")));
  if (has("gridxstep")) trend.SetGridXstep(number("gridxstep"));
  if (has("gridystep")) trend.SetGridYstep(number("gridystep"));
  if (has("autoscale")) trend.SetAutoScale(true);
  if (has("add")) {
    for (const std::int32_t value : ParseList(text("add"))) trend.AddValue(value);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // Drawing needs fonts, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  try {
    const TOptions options = ParseArguments(argc, argv);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TQuiloTrend trend;
    Configure(trend, options);
    trend.Paint();
    TBitmap picture;
    picture.SetHeight(trend.Height());
    picture.SetWidth(trend.Width());
    picture.Canvas().CopyRect(trend.ClientRect(), trend.Canvas(), trend.ClientRect());
    if (!picture.SaveToPngFile(options.Out)) {
      std::fprintf(stderr, "trendshot: cannot write %s\n", options.Out.c_str());
      return 1;
    }
    return 0;
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "trendshot: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trendshot: the chart cannot be drawn: %s\n", error.what());
    return 1;
  }
}
