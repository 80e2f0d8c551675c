/*
 * Turns trace errors into the page's Italian failure text, each behind the prefix
 * "Vettorializzazione non riuscita: ". reason dispatches on the TraceError alternative; only the
 * too-many-points case reads the TraceRun, building advice from the run's size, its parameters and
 * a lighter preset found by scanning VECTOR_PRESETS. suggested_trace_size gives the smaller size
 * that advice quotes and is also exported.
 */
#include "src/vett/trace_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

#include "src/vett/vectorize.h"

namespace pelorin {

namespace {

// A preset of the same kind (mode, threshold, fills, strokes) that makes no more of
// anything that costs points than the run did (colours, curve precision,
// speck size) and less of one; the lightest of them, or none.
std::optional<uint64_t> lighter_preset(const TraceRun& run) {
    const trace::TraceParams& now = run.params;
    std::optional<uint64_t> best;
    trace::TraceParams best_params;
    for (uint64_t row = 0; row < VECTOR_PRESETS.size(); ++row) {
        const auto p = trace::preset_params(VECTOR_PRESETS[row].id);
        // Candidates must share mode, threshold, fills and strokes so they trace the same way; the
        // current row and ids without parameters are skipped.
        if (row == run.preset || !p || p->mode != now.mode || p->threshold != now.threshold ||
            p->fills != now.fills || p->strokes != now.strokes) {
            continue;
        }
        const bool colours_count = now.mode != 0;  // black and white ignores them
        // Reject a candidate heavier on any axis: more colours (when the mode uses them), a
        // smaller speck size or higher curve precision.
        if ((colours_count && p->colors > now.colors) || p->noise < now.noise ||
            p->paths > now.paths) {
            continue;
        }
        // Then require it to be strictly lighter on at least one axis, so a preset identical to
        // the run is never named.
        if (!((colours_count && p->colors < now.colors) || p->noise > now.noise ||
              p->paths < now.paths)) {
            continue;
        }
        // Lightest wins: lowest curve precision, then the largest speck size (negated so that a
        // smaller key wins), then fewest colours.
        auto key = [](const trace::TraceParams& q) {
            return std::make_tuple(q.paths, -double(q.noise), q.colors);
        };
        // best_params is only compared once best is set, so its default value never decides.
        if (!best || key(*p) < key(best_params)) {
            best = row;
            best_params = *p;
        }
    }
    return best;
}

std::string too_many_anchors(uint64_t limit, const TraceRun& run) {
    std::string text = "verrebbero più di " + std::to_string(limit) +
                       " punti, troppi per un disegno che si possa usare.";
    // Strictly over LARGE_TRACE_PIXELS, so a 2000 × 2000 run is not large.
    const bool large = uint64_t{run.width} * run.height > LARGE_TRACE_PIXELS;
    if (large) {
        const auto [w, h] = suggested_trace_size(run.width, run.height);
        text += " L'immagine è di " + std::to_string(run.width) + " × " +
                std::to_string(run.height) +
                " pixel: aiuta più di tutto rimpicciolirla in «Modifica» («Misura "
                "dell'immagine»), per esempio a " +
                std::to_string(w) + " × " + std::to_string(h) + " pixel.";
    }
    std::vector<std::string> steps;
    steps.push_back("alzare «togli macchioline»");
    // Two colours is the floor vector_trace_params allows, so lowering is not offered there.
    if (run.params.mode != 0 && run.params.colors > 2) {  // black and white ignores colours
        steps.push_back("abbassare «colori»");
    }
    // At precision 0 the control cannot go lower.
    if (run.params.paths > 0.0) {
        steps.push_back("abbassare «precisione delle curve»");
    }
    if (const auto row = lighter_preset(run)) {
        steps.push_back(std::string("scegliere «") + VECTOR_PRESETS[*row].label + "»");
    }
    // Steps are joined as "a, b o c": commas between, " o " before the last, a single step alone.
    text += large ? " Aiuta anche " : " Prova ad ";
    for (size_t i = 0; i < steps.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == steps.size() ? " o " : ", ");
        text += steps[i];
    }
    return text + ".";
}

// Merges the lambdas into one visitor for std::visit; the deduction guide lets Overloaded{...} be
// written without template arguments.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::string reason(const trace::TraceError& error, const TraceRun& run) {
    return std::visit(
        Overloaded{
            [](const trace::trace_error::Decode&) {
                return std::string("i dati dell'immagine non sono leggibili.");
            },
            [](const trace::trace_error::EmptyImage&) {
                return std::string("l'immagine è vuota.");
            },
            [](const trace::trace_error::TooLarge& e) {
                return "l'immagine di " + std::to_string(e.width) + " × " +
                       std::to_string(e.height) + " pixel è troppo grande (al massimo " +
                       std::to_string(e.limit_megapixels) +
                       " megapixel): rimpicciolila in «Modifica».";
            },
            [](const trace::trace_error::NotFlatLogo& e) {
                // Floored, so a share of 0.649 reads 64%; a non-finite share prints 0.
                double pct = std::floor(e.share * 100.0);
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.0f", std::isfinite(pct) ? pct : 0.0);
                return std::string("non è un logo a colori piatti (solo il ") + buf +
                       "% delle zone piene ha pochi colori netti) e le sfumature "
                       "diventerebbero macchie. Scegli «Foto (molti colori)» o «Disegno a 16 "
                       "colori».";
            },
            [](const trace::trace_error::BadColour& e) {
                return "«" + e.text + "» non è un colore: scrivilo come #rrggbb.";
            },
            [&](const trace::trace_error::TooManyAnchors& e) {
                return too_many_anchors(e.limit, run);
            },
            [](const trace::trace_error::Cancelled&) { return std::string("interrotta."); },
        },
        error);
}

}  // namespace

std::string trace_error_text(const trace::TraceError& error, const TraceRun& run) {
    return "Vettorializzazione non riuscita: " + reason(error, run);
}

std::pair<uint32_t, uint32_t> suggested_trace_size(uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels <= LARGE_TRACE_PIXELS) {
        return {width, height};
    }
    // Scaling both sides by sqrt(limit / pixels) keeps the proportions and, with flooring, the
    // area within the limit: 4898 × 3674 becomes 2309 × 1732.
    const double f = std::sqrt(double(LARGE_TRACE_PIXELS) / double(pixels));
    auto side = [f](uint32_t v) {
        // At least 1, so a very thin picture never loses a side.
        return std::max<uint32_t>(1, uint32_t(std::floor(double(v) * f)));
    };
    return {side(width), side(height)};
}

}  // namespace pelorin
