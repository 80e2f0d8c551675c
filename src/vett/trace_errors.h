#pragma once

// The window's Italian words for why a trace failed. The vectoriser's own
// English texts stay for its other callers; the window names its own
// controls and presets instead.

#include <string>

#include "trace/src/params/records.h"

namespace pelorin {

// "Vettorializzazione non riuscita: …" with the reason and, where one helps,
// the preset or control to try.
std::string trace_error_text(const trace::TraceError& error);

}  // namespace pelorin
