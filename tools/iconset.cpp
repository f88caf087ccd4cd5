// Zelmora - network traffic monitor. iconset: writes the program's icon for the desktop's
// icon theme, drawn from the same shapes as the window's icon.
//
//   iconset --out DIR --name NAME --sizes 16,22,24,32,48,64,128,256
//
// For every size N it writes DIR/NxN/apps/NAME.png, pixel-exact (no smoothing), and it
// writes DIR/scalable/apps/NAME.svg, the shapes as rectangles with crisp edges: the layout
// of the hicolor theme. A bad option is reported and ends the program with status 2.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/ProgramIcon.h"

namespace {

using namespace zelmora;
namespace fs = std::filesystem;

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOptions {
  fs::path Out;
  std::string Name;
  std::vector<int> Sizes;
};

// Up to 1024 pixels a side: the largest icon size desktops ask for.
std::vector<int> ParseSizes(std::string_view text) {
  std::vector<int> sizes;
  for (;;) {
    const std::string_view item = text.substr(0, text.find(','));
    int size = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), size);
    if (error != std::errc{} || end != item.data() + item.size() || size < 1 || size > 1024) {
      throw TUsageError("--sizes: not a size in 1..1024: " + std::string(item));
    }
    sizes.push_back(size);
    if (item.size() == text.size()) return sizes;
    text.remove_prefix(item.size() + 1);
  }
}

TOptions ParseArguments(int argc, char* argv[]) {
  std::map<std::string_view, std::string_view> values;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--out" && arg != "--name" && arg != "--sizes") {
      throw TUsageError("unknown option: " + std::string(arg));
    }
    if (i + 1 >= argc) throw TUsageError("missing value for " + std::string(arg));
    values[arg.substr(2)] = argv[++i];
  }
  for (const char* required : {"out", "name", "sizes"}) {
    if (values[required].empty()) throw TUsageError("--" + std::string(required) + " is required");
  }
  return {fs::path(values["out"]), std::string(values["name"]), ParseSizes(values["sizes"])};
}

// The colour as SVG writes it, #RRGGBB; TColor keeps red in the low byte.
std::string SvgColor(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF,
                (color >> 16) & 0xFF);
  return text;
}

// One unit of the icon's grid is one SVG user unit; crispEdges keeps a renderer from
// blending the bars' edges at sizes that are not multiples of the grid.
std::string Svg() {
  const std::string grid = std::to_string(kIconGrid);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      grid + "\" height=\"" + grid + "\" viewBox=\"0 0 " + grid + " " + grid +
      "\" shape-rendering=\"crispEdges\">\n";
  for (const TIconShape& shape : IconShapes()) {
    const TRect& r = shape.Rect;
    svg += "  <rect x=\"" + std::to_string(r.Left) + "\" y=\"" + std::to_string(r.Top) +
           "\" width=\"" + std::to_string(r.Right - r.Left) + "\" height=\"" +
           std::to_string(r.Bottom - r.Top) + "\" fill=\"" + SvgColor(shape.Color) + "\"/>\n";
  }
  return svg + "</svg>\n";
}

// The file's folder is made first; a failure throws with the path.
fs::path Prepare(const fs::path& file) {
  fs::create_directories(file.parent_path());
  return file;
}

void WriteIcons(const TOptions& options) {
  for (const int size : options.Sizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path file = Prepare(options.Out / folder / "apps" / (options.Name + ".png"));
    TBitmap icon;
    DrawIcon(icon, size);
    if (!icon.SaveToPngFile(file.string())) {
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  const fs::path file = Prepare(options.Out / "scalable" / "apps" / (options.Name + ".svg"));
  std::ofstream svg(file, std::ios::binary | std::ios::trunc);
  svg << Svg();
  svg.close();
  if (!svg) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    WriteIcons(ParseArguments(argc, argv));
    return 0;
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "iconset: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "iconset: %s\n", error.what());
    return 1;
  }
}
