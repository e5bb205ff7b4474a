// Memory map picture.
#include "tools/peisim/export/memory_map_svg.h"

#include <algorithm>
#include <cstdio>

namespace peisim {

namespace {

// Draws the report's memory map as a fixed 1000 by 230 SVG: two bars and a colour legend.
// MemoryMapSvg calls Bar twice with the same list of ranges and different limits, and Bar scales
// and clips the ranges to the limit it is given. Colour serves both bars and legend, so they
// cannot disagree. kLeft plus kWidth leaves a margin of 20 on the right as well.
constexpr double kWidth = 960, kLeft = 20, kBarHeight = 40;

const char *Colour(const std::string &type) {
  if (type == "WB") return "#4c9a2a";
  if (type == "WT") return "#9acd32";
  if (type == "WP") return "#e0b000";
  if (type == "WC") return "#3a78c9";
  if (type == "UC") return "#c0392b";
  return "#7f7f7f";
}

// Addresses and sizes are hex strings in the report; base 16 also accepts a 0x prefix.
uint64_t ParseHexValue(const Json &j) { return std::stoull(j.get<std::string>(), nullptr, 16); }

// Picks the largest unit that divides the size exactly: 1.5 GiB is printed as 1536 MiB. What fits
// neither GiB nor MiB is given in KiB, rounded down.
std::string Size(uint64_t bytes) {
  char b[32];
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) std::snprintf(b, sizeof b, "%llu GiB", static_cast<unsigned long long>(bytes >> 30));
  else if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) std::snprintf(b, sizeof b, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  else std::snprintf(b, sizeof b, "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  return b;
}

// One bar of [0, limit): a rectangle per range, with its range and type as a tooltip.
void Bar(const Json &map, uint64_t limit, double y, const std::string &label, std::string &out) {
  char line[512];
  std::snprintf(line, sizeof line, "<text x=\"%.0f\" y=\"%.0f\" font-size=\"13\">%s</text>\n", kLeft, y - 6, label.c_str());
  out += line;
  for (const Json &r : map) {
    const uint64_t base = ParseHexValue(r["base"]);
    // Stopping at the first range past the limit requires the map to be sorted by base.
    if (base >= limit) break;
    const uint64_t end = std::min(limit, base + ParseHexValue(r["size"]));
    // In the 1 MiB bar, a range from 0xA0000 to 0xBFFFF runs from x = 620 to 740, as 0xA0000 is
    // 0.625 of the limit and 0.625 * 960 = 600.
    const double x0 = kLeft + kWidth * static_cast<double>(base) / static_cast<double>(limit);
    const double x1 = kLeft + kWidth * static_cast<double>(end) / static_cast<double>(limit);
    const std::string type = r["type_name"].get<std::string>();
    std::snprintf(line, sizeof line,
                  "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" fill=\"%s\" stroke=\"#ffffff\" "
                  "stroke-width=\"0.5\"><title>0x%llX-0x%llX %s (%s)</title></rect>\n",
                  x0, y, std::max(x1 - x0, 0.5), kBarHeight, Colour(type), static_cast<unsigned long long>(base),
                  static_cast<unsigned long long>(end - 1), type.c_str(), Size(end - base).c_str());
    out += line;
    // Only rectangles wider than 60 have room for a label; in the 4 GiB bar that means more than
    // 256 MiB.
    if (x1 - x0 > 60) {
      std::snprintf(line, sizeof line, "<text x=\"%.1f\" y=\"%.0f\" font-size=\"11\" fill=\"#ffffff\">%s %s</text>\n",
                    x0 + 4, y + kBarHeight / 2 + 4, type.c_str(), Size(end - base).c_str());
      out += line;
    }
  }
}

}  // namespace

std::string MemoryMapSvg(const Json &cache) {
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"230\" viewBox=\"0 0 1000 230\" "
      "font-family=\"sans-serif\">\n<rect width=\"1000\" height=\"230\" fill=\"#ffffff\"/>\n";
  // operator[] on a const object needs the key to exist, hence the contains test. With no map, the
  // bars keep their titles but have no rectangles.
  const Json &map = cache.contains("memory_map") ? cache["memory_map"] : Json::array();
  if (!cache.value("mtrr_supported", false)) {
    out += "<text x=\"20\" y=\"40\" font-size=\"14\">The processor has no MTRRs: all memory is uncached.</text>\n";
  } else {
    Bar(map, 1ull << 32, 30, "Physical memory 0 to 4 GiB by effective memory type", out);
    Bar(map, 1ull << 20, 110, "The first MiB (fixed-range registers)", out);
  }
  double x = kLeft;
  // "undefined" has no case in Colour and gets the grey it returns for unknown types.
  for (const char *type : {"WB", "WT", "WP", "WC", "UC", "undefined"}) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "<rect x=\"%.0f\" y=\"190\" width=\"14\" height=\"14\" fill=\"%s\"/><text x=\"%.0f\" y=\"202\" "
                  "font-size=\"12\">%s</text>\n",
                  x, Colour(type), x + 18, type);
    out += line;
    x += 90;
  }
  return out + "</svg>\n";
}

}  // namespace peisim
