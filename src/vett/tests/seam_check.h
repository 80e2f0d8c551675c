#pragma once

// Seams between neighbouring shapes of a vectorised picture: small synthetic
// pictures (flat shapes with anti-aliased edges, a diagonal between two
// colours, a grainy photo, pen lines), the largest distance between the two
// outlines of one boundary, and the share of each pixel that the rendered SVG
// leaves uncovered. Shared by the seam test and the seam measuring program.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geom/src/path.h"
#include "geom/src/point_math.h"
#include "geom/src/rgba_image.h"
#include "src/formati/formati.h"
#include "trace/src/params/records.h"

namespace pelorin::seam {

namespace fs = std::filesystem;
using geom::Point;

// Paints `colour` over the pixels with the share of 8 × 8 sub-samples that
// `inside` accepts: edges anti-aliased the way drawing programs do.
inline void paint(RgbaImage& img, const std::function<bool(double, double)>& inside,
                  std::array<uint8_t, 3> colour) {
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            int hits = 0;
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    hits += inside(x + (i + 0.5) / 8.0, y + (j + 0.5) / 8.0) ? 1 : 0;
                }
            }
            if (hits == 0) {
                continue;
            }
            const double a = hits / 64.0;
            uint8_t* p = img.at(x, y);
            for (int k = 0; k < 3; ++k) {
                p[k] = static_cast<uint8_t>(std::lround(p[k] * (1.0 - a) + colour[k] * a));
            }
        }
    }
}

// Overlapping flat shapes on white: discs, a ring, a square turned by 30°,
// a bar; every pair of colours meets somewhere.
inline RgbaImage logo_picture(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 255, 255, 255, 255);
    const double s = std::min(w, h) / 100.0;
    auto disc = [s](double cx, double cy, double r) {
        return [=](double x, double y) { return std::hypot(x - cx * s, y - cy * s) < r * s; };
    };
    paint(img, disc(38, 45, 30), {200, 30, 40});
    paint(img,
          [&](double x, double y) {
              const double d = std::hypot(x - 75 * s, y - 52 * s);
              return d < 26 * s && d > 14 * s;
          },
          {30, 60, 180});
    paint(img,
          [&](double x, double y) {
              const double c = std::cos(0.52), n = std::sin(0.52);
              const double u = (x - 55 * s) * c + (y - 70 * s) * n;
              const double v = -(x - 55 * s) * n + (y - 70 * s) * c;
              return std::fabs(u) < 17 * s && std::fabs(v) < 17 * s;
          },
          {40, 160, 70});
    paint(img,
          [&](double x, double y) { return x > 10 * s && x < 120 * s && y > 8 * s && y < 16 * s; },
          {30, 30, 30});
    paint(img, disc(30, 40, 9), {250, 200, 40});
    return img;
}

// A square on white split by a 45° diagonal, colour `a` above it and `b`
// below, and a black mark in a corner: with black in the palette, grey edge
// blends of some pairs match black and white as well as the two colours.
inline RgbaImage diagonal_picture(uint32_t w, uint32_t h, std::array<uint8_t, 3> a,
                                  std::array<uint8_t, 3> b) {
    RgbaImage img = RgbaImage::filled(w, h, 255, 255, 255, 255);
    const double x0 = w * 0.15, x1 = w * 0.85, y0 = h * 0.15, y1 = h * 0.85;
    auto in_square = [=](double x, double y) { return x > x0 && x < x1 && y > y0 && y < y1; };
    const double shift = (x0 + x1) / 2 - (y0 + y1) / 2;
    paint(
        img, [&](double x, double y) { return in_square(x, y) && x - y > shift; }, a);
    paint(
        img, [&](double x, double y) { return in_square(x, y) && x - y <= shift; }, b);
    paint(img, [&](double x, double y) { return x < 0.1 * w && y < 0.1 * h; }, {0, 0, 0});
    return img;
}

// Whether pixel (x, y) lies inside the diagonal's square, 2 pixels clear of
// its outer edge.
inline bool inside_diagonal_square(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    return x >= w * 0.15 + 2 && x + 2 <= w * 0.85 && y >= h * 0.15 + 2 && y + 2 <= h * 0.85;
}

// Smooth shading with grain, like a photograph.
inline RgbaImage photo_picture(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    uint64_t state = 12345;
    auto grain = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 40) / 16777216.0 * 24.0 - 12.0;
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const double c[3] = {128 + 100 * std::sin(6.0 * u + 2.0 * v),
                                 128 + 90 * std::cos(4.0 * v - 3.0 * u),
                                 110 + 80 * std::sin(9.0 * u * v)};
            uint8_t* p = img.at(x, y);
            for (int k = 0; k < 3; ++k) {
                p[k] = static_cast<uint8_t>(std::clamp(std::lround(c[k] + grain()), 0L, 255L));
            }
        }
    }
    return img;
}

// Dark pen curves of varying width on paper.
inline RgbaImage line_art_picture(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 250, 248, 244, 255);
    const double s = std::min(w, h) / 100.0;
    for (int k = 0; k < 5; ++k) {
        const double width = (1.0 + 0.7 * k) * s;
        const double phase = k * 1.3, base = (12 + 19 * k) * s;
        paint(img,
              [&](double x, double y) {
                  const double curve = base + 8 * s * std::sin(x / (11 * s) + phase);
                  return std::fabs(y - curve) < width;
              },
              {25, 25, 30});
    }
    return img;
}

// Largest distance between the two outlines of a boundary shared by two
// shapes: every outline is sampled about every 0.05 pixel, and a sample lies
// on a shared boundary when another shape's outline passes closer than `near`
// across from it (along the normal, not behind a junction where the two
// outlines part); the picture's border is left out.
struct Separation {
    double largest = 0.0;
    uint64_t over = 0;  // samples farther than `over` from the other outline
    uint64_t samples = 0;
    Point where;  // a sample at the largest distance
};

inline std::vector<Point> flattened(const geom::Subpath& s) {
    std::vector<Point> pts;
    const size_t m = geom::segment_count(s);
    for (size_t k = 0; k < m; ++k) {
        const geom::Cubic c = geom::subpath_segment(s, k);
        const double reach =
            geom::distance(c.p0, c.p1) + geom::distance(c.p1, c.p2) + geom::distance(c.p2, c.p3);
        const auto n = static_cast<int>(std::clamp(std::ceil(reach / 0.05), 1.0, 100000.0));
        for (int i = 0; i < n; ++i) {
            pts.push_back(geom::cubic_point(c, static_cast<double>(i) / n));
        }
    }
    if (!s.closed && m > 0) {
        pts.push_back(s.anchors.back().point);
    }
    return pts;
}

inline Separation outline_separation(const trace::VectorDocument& doc, double near = 1.0,
                                     double over = 0.05) {
    struct Edge {
        Point a, b;
        size_t shape;
    };
    std::vector<Edge> edges;
    struct Sample {
        Point p;
        Point tangent;
        size_t shape;
    };
    std::vector<Sample> samples;
    for (size_t i = 0; i < doc.shapes.size(); ++i) {
        if (doc.shapes[i].kind != trace::ShapeKind::Fill) {
            continue;
        }
        for (const geom::Subpath& sub : doc.shapes[i].subpaths) {
            const std::vector<Point> pts = flattened(sub);
            const size_t n = pts.size();
            for (size_t k = 0; k < n; ++k) {
                const Point before = k > 0 ? pts[k - 1] : (sub.closed ? pts[n - 1] : pts[k]);
                const Point after = k + 1 < n ? pts[k + 1] : (sub.closed ? pts[0] : pts[k]);
                const Point t = after - before;
                const double l = geom::length(t);
                samples.push_back({pts[k], l > 0.0 ? t / l : Point{}, i});
                if (k + 1 < pts.size() || sub.closed) {
                    edges.push_back({pts[k], pts[(k + 1) % pts.size()], i});
                }
            }
        }
    }
    // Edges listed in every grid cell of one pixel that their box, widened by
    // `near`, touches; the grid reaches a few pixels past the picture.
    const int64_t pad = 2 + static_cast<int64_t>(std::ceil(near));
    const int64_t gw = int64_t{doc.width} + 2 * pad, gh = int64_t{doc.height} + 2 * pad;
    auto cell_of = [&](double v, int64_t size) {
        return std::clamp<int64_t>(static_cast<int64_t>(std::floor(v)) + pad, 0, size - 1);
    };
    std::vector<std::vector<uint32_t>> grid(static_cast<size_t>(gw * gh));
    for (size_t e = 0; e < edges.size(); ++e) {
        const Edge& d = edges[e];
        const int64_t x0 = cell_of(std::min(d.a.x, d.b.x) - near, gw);
        const int64_t x1 = cell_of(std::max(d.a.x, d.b.x) + near, gw);
        const int64_t y0 = cell_of(std::min(d.a.y, d.b.y) - near, gh);
        const int64_t y1 = cell_of(std::max(d.a.y, d.b.y) + near, gh);
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                grid[static_cast<size_t>(y * gw + x)].push_back(static_cast<uint32_t>(e));
            }
        }
    }
    Separation out;
    for (const Sample& s : samples) {
        // Outlines along the picture's border meet no other shape there.
        const auto w = static_cast<double>(doc.width), h = static_cast<double>(doc.height);
        if (s.p.x < 0.5 || s.p.y < 0.5 || s.p.x > w - 0.5 || s.p.y > h - 0.5) {
            continue;
        }
        if (!geom::is_finite(s.p)) {
            continue;
        }
        const std::vector<uint32_t>& listed =
            grid[static_cast<size_t>(cell_of(s.p.y, gh) * gw + cell_of(s.p.x, gw))];
        double best = near;
        Point closest = s.p;
        for (const uint32_t e : listed) {
            const Edge& d = edges[e];
            if (d.shape == s.shape) {
                continue;
            }
            const Point ab = d.b - d.a;
            const double ll = geom::dot(ab, ab);
            const double t = ll > 0.0 ? std::clamp(geom::dot(s.p - d.a, ab) / ll, 0.0, 1.0) : 0.0;
            const Point q = d.a + ab * t;
            const double dist = geom::distance(s.p, q);
            if (dist < best) {
                best = dist;
                closest = q;
            }
        }
        const bool across =
            best < 1e-3 || std::fabs(geom::cross(s.tangent, (closest - s.p) / best)) > 0.95;
        if (best < near && across) {
            ++out.samples;
            if (best > out.largest) {
                out.largest = best;
                out.where = s.p;
            }
            out.over += best > over ? 1 : 0;
        }
    }
    return out;
}

inline bool have_rsvg_convert() {
    return std::system("rsvg-convert --version > /dev/null 2>&1") == 0;
}

// SVGs of w × h pictures, laid out side by side on one sheet and rendered
// by rsvg-convert at `zoom` × on magenta and on green: the difference of the
// two renderings is the share of background showing through, per rendered
// pixel, averaged over each source pixel. Pixels of the outermost `margin`
// rows and columns, and those `counted` rejects, are not counted.
struct Uncovered {
    uint64_t pixels = 0;  // counted source pixels
    uint64_t over = 0;    // of them, more than `share` uncovered
    double worst = 0.0;
};

inline std::optional<std::vector<Uncovered>> rendered_uncovered(
    const std::vector<std::string>& svgs, uint32_t w, uint32_t h, const fs::path& dir, double share,
    const std::function<bool(uint32_t, uint32_t)>& counted = nullptr, uint32_t zoom = 4,
    uint32_t margin = 1) {
    // One sheet, since starting rsvg-convert takes longer than rendering.
    const uint32_t columns = 4, gap = 4;
    const auto n = static_cast<uint32_t>(svgs.size());
    const uint32_t rows = (n + columns - 1) / columns;
    const uint32_t sheet_w = columns * (w + gap), sheet_h = std::max(rows, 1u) * (h + gap);
    std::string sheet = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                        std::to_string(sheet_w) + " " + std::to_string(sheet_h) + "\" width=\"" +
                        std::to_string(sheet_w) + "\" height=\"" + std::to_string(sheet_h) +
                        "\">\n";
    for (uint32_t k = 0; k < n; ++k) {
        const std::string& svg = svgs[k];
        const size_t root = svg.find("<svg");
        const size_t body = root == std::string::npos ? root : svg.find('>', root);
        const size_t end = svg.rfind("</svg>");
        if (body == std::string::npos || end == std::string::npos || end < body) {
            return std::nullopt;
        }
        sheet += "<g transform=\"translate(" + std::to_string(k % columns * (w + gap)) + "," +
                 std::to_string(k / columns * (h + gap)) + ")\">" +
                 svg.substr(body + 1, end - body - 1) + "</g>\n";
    }
    sheet += "</svg>\n";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path svg_path = dir / "seams.svg";
    {
        FILE* f = std::fopen(svg_path.c_str(), "wb");
        if (!f) {
            return std::nullopt;
        }
        const bool written = std::fwrite(sheet.data(), 1, sheet.size(), f) == sheet.size();
        if (std::fclose(f) != 0 || !written) {
            return std::nullopt;
        }
    }
    auto render = [&](const char* background, const char* name) -> std::optional<RgbaImage> {
        const fs::path png = dir / name;
        const std::string cmd = "rsvg-convert -b '" + std::string(background) + "' -w " +
                                std::to_string(sheet_w * zoom) + " -h " +
                                std::to_string(sheet_h * zoom) + " -o '" + png.string() + "' '" +
                                svg_path.string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            return std::nullopt;
        }
        auto img = load_image_file(png);
        if (!img.ok() || img->width != sheet_w * zoom || img->height != sheet_h * zoom) {
            return std::nullopt;
        }
        return std::move(img.value());
    };
    const auto magenta = render("#ff00ff", "magenta.png");
    const auto green = render("#00ff00", "green.png");
    if (!magenta || !green) {
        return std::nullopt;
    }
    std::vector<Uncovered> out(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t ox = k % columns * (w + gap) * zoom, oy = k / columns * (h + gap) * zoom;
        for (uint32_t y = margin; y + margin < h; ++y) {
            for (uint32_t x = margin; x + margin < w; ++x) {
                if (counted && !counted(x, y)) {
                    continue;
                }
                double sum = 0.0;
                for (uint32_t j = 0; j < zoom; ++j) {
                    for (uint32_t i = 0; i < zoom; ++i) {
                        const uint32_t px = ox + x * zoom + i, py = oy + y * zoom + j;
                        const uint8_t* m = magenta->at(px, py);
                        const uint8_t* g = green->at(px, py);
                        sum += std::max(0, (m[0] - g[0]) + (g[1] - m[1]) + (m[2] - g[2])) / 765.0;
                    }
                }
                const double u = sum / (zoom * zoom);
                ++out[k].pixels;
                out[k].over += u > share ? 1 : 0;
                out[k].worst = std::max(out[k].worst, u);
            }
        }
    }
    return out;
}

}  // namespace pelorin::seam
