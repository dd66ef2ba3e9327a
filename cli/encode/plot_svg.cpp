// The plot as SVG text: numbers with a point, two decimals; text outside
// printable ASCII as character references; marked at its top.
#include <cstdio>

#include "encode/plot_canvas.h"
#include "encode/raster.h"

namespace pw {
namespace {

class Svg : public Canvas {
 public:
  std::string out;

  void fill(double x, double y, double w, double h, uint32_t rgb) override {
    out += "<rect x=\"" + n(x) + "\" y=\"" + n(y) + "\" width=\"" + n(w) + "\" height=\"" + n(h) + "\" fill=\"" +
           colour(rgb) + "\"/>\n";
  }

  void line(double x1, double y1, double x2, double y2, uint32_t rgb, double width) override {
    out += "<line x1=\"" + n(x1) + "\" y1=\"" + n(y1) + "\" x2=\"" + n(x2) + "\" y2=\"" + n(y2) + "\" stroke=\"" +
           colour(rgb) + "\" stroke-width=\"" + n(width) + "\"/>\n";
  }

  void curve(const double *x, const double *y, uint32_t rgb) override {
    out += "<polyline class=\"scores\" fill=\"none\" stroke=\"" + colour(rgb) + "\" stroke-width=\"1.5\" points=\"";
    for (int i = 0; i < 256; i++) out += (i == 0 ? "" : " ") + n(x[i]) + "," + n(y[i]);
    out += "\"/>\n";
  }

  void text(double x, double y, const std::string &s, int size, int anchor, uint32_t rgb) override {
    out += "<text x=\"" + n(x) + "\" y=\"" + n(y) + "\" font-size=\"" + std::to_string(size) + "\" fill=\"" +
           colour(rgb) + "\" text-anchor=\"" + (anchor < 0 ? "start" : anchor == 0 ? "middle" : "end") + "\">";
    for (size_t i = 0; i < s.size();) {
      unsigned code = utf8(s, i);
      if (code == '<' || code == '>' || code == '&' || code == '"' || code < 0x20 || code > 0x7e) {
        out += "&#" + std::to_string(code < 0x20 ? 0xfffd : code) + ";";
      } else {
        out += static_cast<char>(code);
      }
    }
    out += "</text>\n";
  }

 private:
  // The tool never sets a locale, so printf's C locale writes a point.
  static std::string n(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }

  static std::string colour(uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
    return buf;
  }

  // The code point at s[i] (advancing i); a byte that does not begin valid
  // UTF-8 is U+FFFD, so that the file stays well-formed XML.
  static unsigned utf8(const std::string &s, size_t &i) {
    unsigned char b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int more = b >= 0xc2 && b <= 0xdf ? 1 : b >= 0xe0 && b <= 0xef ? 2 : b >= 0xf0 && b <= 0xf4 ? 3 : 0;
    if (more == 0) return 0xfffd;
    unsigned code = b & (0x3f >> more);
    for (int k = 0; k < more; k++) {
      if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 0xfffd;
      code = code << 6 | (static_cast<unsigned char>(s[i++]) & 0x3f);
    }
    bool shortest = more == 1 || (more == 2 && code >= 0x800) || (more == 3 && code >= 0x10000);
    return shortest && code <= 0x10ffff && !(code >= 0xd800 && code < 0xe000) ? code : 0xfffd;
  }
};

}  // namespace

Bytes plot_svg(const PlotData &data) {
  Svg svg;
  char head[200];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\""
                " font-family=\"sans-serif\">\n",
                kPlotWidth, kPlotHeight, kPlotWidth, kPlotHeight);
  svg.out = head;
  draw_plot(data, svg);
  svg.out += "</svg>\n";
  return seal_svg(svg.out);
}

}  // namespace pw
