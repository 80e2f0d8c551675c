// Seams between neighbouring shapes, per colour preset, on generated
// pictures: the largest distance between the two outlines of one boundary
// and the pixels that rsvg-convert's rendering of the SVG leaves partly
// uncovered (the background showing through).
//
//   seam_bench [SIZE]   pictures of SIZE × 3/4 SIZE pixels (default 400)
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/vett/svg.h"
#include "src/vett/tests/seam_check.h"
#include "src/vett/vectorize.h"

// Takes the picture width from the first argument (400 when absent) and derives the height as
// three quarters of it, so 400 gives 400 × 300 and 1000 gives 1000 × 750.
int main(int argc, char** argv) {
    const uint32_t w = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 400;
    const uint32_t h = w * 3 / 4;
    // Without rsvg-convert the traces and separations are still measured, but the rendered columns
    // stay at -1.
    const bool render = pelorin::seam::have_rsvg_convert();
    // The folder is per process id, so parallel runs do not share render files, and it is removed
    // once the table is done.
    const auto dir =
        std::filesystem::temp_directory_path() / ("pelorin-seam-bench-" + std::to_string(getpid()));
    struct Picture {
        const char* name;
        pelorin::RgbaImage image;
    };
    const Picture pictures[] = {
        {"logo", pelorin::seam::logo_picture(w, h)},
        {"line art", pelorin::seam::line_art_picture(w, h)},
        {"photo", pelorin::seam::photo_picture(w, h)},
        {"diagonal", pelorin::seam::diagonal_picture(w, h, {230, 120, 20}, {90, 170, 240})}};
    std::printf("%-9s %-22s %5s %10s %9s %9s %11s %8s\n", "picture", "preset", "skip", "separation",
                "over0.05", "samples", "uncovered%", "worst");
    for (const Picture& p : pictures) {
        // Each picture gets eight preset rows, each traced with white kept and with white skipped,
        // giving sixteen table lines per picture.
        for (uint64_t row = 0; row < 8; ++row) {
            for (bool skip : {false, true}) {
                pelorin::VectorOptions o;
                // The preset is applied before `skip_white` is set, so the row's own value is
                // always overridden by the loop's.
                pelorin::apply_vector_preset(o, row);
                o.skip_white = skip;
                const auto t0 = std::chrono::steady_clock::now();
                auto doc = pelorin::vectorize_image(p.image, o);
                const auto t1 = std::chrono::steady_clock::now();
                // A failed trace prints its error text in place of the numbers and skips both the
                // timing line and the rendering.
                if (!doc.ok()) {
                    std::printf("%-9s %-22s %5d %s\n", p.name, pelorin::VECTOR_PRESETS[row].label,
                                skip, doc.error().c_str());
                    continue;
                }
                const auto sep = pelorin::seam::outline_separation(doc.value());
                const auto t2 = std::chrono::steady_clock::now();
                // -1 marks a share or worst value that was not measured.
                double share = -1.0, worst = -1.0;
                // With white skipped only the inside of the diagonal's square
                // must stay covered.
                const bool diagonal = std::string(p.name) == "diagonal";
                auto in_square = [w, h](uint32_t x, uint32_t y) {
                    return pelorin::seam::inside_diagonal_square(w, h, x, y);
                };
                // With white skipped, the background would show through on purpose, so only the
                // diagonal picture is rendered, and only pixels inside its square are counted.
                if (render && (!skip || diagonal)) {
                    const auto u = pelorin::seam::rendered_uncovered(
                        {pelorin::write_svg(doc.value(), 0.0)}, w, h, dir, 0.1,
                        skip ? std::function<bool(uint32_t, uint32_t)>(in_square) : nullptr);
                    if (u) {
                        // The share is a percentage, so 120 over-threshold pixels out of 120000
                        // counted pixels print as 0.100.
                        share = 100.0 * static_cast<double>(u->front().over) /
                                static_cast<double>(u->front().pixels);
                        worst = u->front().worst;
                    }
                }
                const auto t3 = std::chrono::steady_clock::now();
                auto ms = [](auto a, auto b) {
                    return std::chrono::duration<double, std::milli>(b - a).count();
                };
                // Timings go to stderr so the table on stdout stays one row per trace.
                std::fprintf(stderr,
                             "  trace %.0f ms, separation %.0f ms (largest at %.2f, %.2f), "
                             "render %.0f ms\n",
                             ms(t0, t1), ms(t1, t2), sep.where.x, sep.where.y, ms(t2, t3));
                std::printf("%-9s %-22s %5d %10.4f %9llu %9llu %11.3f %8.3f\n", p.name,
                            pelorin::VECTOR_PRESETS[row].label, skip, sep.largest,
                            static_cast<unsigned long long>(sep.over),
                            static_cast<unsigned long long>(sep.samples), share, worst);
            }
        }
    }
    // The error_code overload keeps a failed cleanup from throwing at exit.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
