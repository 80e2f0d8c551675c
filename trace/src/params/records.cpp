/*
 * Turns each kind of trace error into a message for the user by visiting the error variant with
 * one lambda per alternative. It also holds a callback that ignores both arguments and answers
 * true.
 */
#include "trace/src/params/records.h"

#include <cmath>
#include <cstdio>

namespace trace {

namespace {

// Merges the call operators of the lambdas into one visitor, and the deduction guide lets
// Overloaded{...} take its types from them.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string describe_trace_error(const TraceError& error) {
    // std::visit needs every lambda to return one type, hence std::string around the bare
    // literals, and an alternative without a lambda fails to compile.
    return std::visit(
        Overloaded{
            [](const trace_error::Decode& e) { return "could not decode image: " + e.text; },
            [](const trace_error::EmptyImage&) { return std::string("image is empty"); },
            [](const trace_error::TooLarge& e) {
                return std::to_string(e.width) + " × " + std::to_string(e.height) +
                       " pixels is more than the tracer takes (limit " +
                       std::to_string(e.limit_megapixels) + " megapixels)";
            },
            [](const trace_error::NotFlatLogo& e) {
                // share is a fraction floored to a whole percent, so 0.376 gives 37, and NaN or
                // infinity shows as 0.
                double pct = std::floor(e.share * 100.0);
                if (!std::isfinite(pct)) {
                    pct = 0.0;
                }
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.0f", pct);
                return std::string("this isn't a flat-colour logo (") + buf +
                       "% of its solid areas match a few flat colours), so Flat Logo mode "
                       "would turn its gradients into patches: use Color mode instead";
            },
            [](const trace_error::BadColour& e) {
                return "\"" + e.text + "\" is not a colour: write it as #rrggbb";
            },
            [](const trace_error::TooManyAnchors& e) {
                return "this trace would make more than " + std::to_string(e.limit) +
                       " anchor points, more than the document can show smoothly: raise "
                       "Noise, lower Paths or Colors, or pick a lower-fidelity preset";
            },
            [](const trace_error::Cancelled&) { return std::string("the trace was cancelled"); },
        },
        error);
}

bool never_cancel(size_t, size_t) { return true; }

}  // namespace trace
