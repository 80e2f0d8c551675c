/*
 * Runs colour reduction in the background. The launcher copies the open image and settings into a
 * `ReduceColorsJob`. The body then runs either `flat_shapes` or `reduce_colors` and sends a
 * `Reduced` result carrying the image, its palette and a description naming the mode used.
 */
#include "src/app/documento/app_state.h"
#include "src/app/documento/jobs.h"
#include "src/ops/reduce.h"

namespace pelorin {

void reduce_colors_job(ReduceColorsJob job) {
    try {
        // `strength` is passed only in flat-shapes mode and `min_zone` only in plain reduction.
        ReducedImage reduced = job.flat_shapes
                                   ? flat_shapes(job.image, job.colours, job.strength)
                                   : reduce_colors(job.image, job.colours, job.min_zone);
        job.sender.send(job_result::Reduced{std::move(reduced.image), std::move(reduced.palette),
                                            job.flat_shapes ? "Forme piatte" : "Riduci colori"});
    } catch (...) {
    }
}

void spawn_reduce_colors_job(AppState& state, const std::string& label, uint32_t colours,
                             float strength, uint32_t min_zone, bool flat_shapes) {
    if (!state.document) {
        return;
    }
    start_job(state, label, true,
              ReduceColorsJob{{}, state.document->image, colours, strength, min_zone, flat_shapes},
              reduce_colors_job);
}

}  // namespace pelorin
