#pragma once

// The window's Italian words for why a trace failed. The vectoriser's own
// English texts stay for its other callers; the window names its own
// controls and presets instead.

#include <cstdint>
#include <string>

#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace pelorin {

// What ran: the preset row, the parameters it ran with and the size traced.
// Advice never names the preset that just ran, nor one that makes no fewer
// points.
struct TraceRun {
    uint64_t preset = 0;
    trace::TraceParams params;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Above this many pixels a picture is large: making it smaller helps most.
inline constexpr uint64_t LARGE_TRACE_PIXELS = 4'000'000;

// "Vettorializzazione non riuscita: …" with the reason and, where one helps,
// the size, control or preset to try.
std::string trace_error_text(const trace::TraceError& error, const TraceRun& run = {});

// The size a picture of w × h is shrunk to, in proportion, so that it holds
// at most LARGE_TRACE_PIXELS; unchanged when it already does.
std::pair<uint32_t, uint32_t> suggested_trace_size(uint32_t width, uint32_t height);

}  // namespace pelorin
