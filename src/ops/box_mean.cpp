/*
 * Streams box means row by row. next() finds the window of the next output row, and
 * build_table_row() extends a summed-area table only far enough down to cover it, asking fill_ for
 * each source row once. Table rows sit in a ring indexed by row number modulo ring_. Rows are
 * therefore emitted in order, and old table rows are overwritten as the window moves down.
 */
#include "src/ops/box_mean.h"

#include <algorithm>

namespace pelorin {

BoxMeanRows::BoxMeanRows(uint32_t width, uint32_t height, uint32_t radius, size_t planes, Fill fill)
    : width_(width),
      height_(height),
      radius_(radius),
      planes_(planes),
      fill_(std::move(fill)),
      ring_(std::min<uint64_t>(2 * uint64_t{radius} + 2, uint64_t{height} + 1)) {
    // Zeroing here makes table row 0 all zero, since it holds the sums above the first source row.
    table_.assign(planes_ * ring_ * (width_ + 1), 0.0);
    input_.assign(planes_ * width_, 0.0f);
    output_.assign(planes_ * width_, 0.0f);
    for (size_t p = 0; p < planes_; ++p) {
        input_rows_.push_back(input_.data() + p * width_);
        output_rows_.push_back(output_.data() + p * width_);
    }
}

double* BoxMeanRows::table_row(size_t plane, uint64_t t) {
    return table_.data() + (plane * ring_ + t % ring_) * (width_ + 1);
}

void BoxMeanRows::build_table_row() {
    const uint64_t t = built_ + 1;
    // Table row t sums source rows 0 … t − 1, so building it needs source row built_.
    fill_(static_cast<uint32_t>(built_), input_rows_);
    for (size_t p = 0; p < planes_; ++p) {
        const double* above = table_row(p, built_);
        double* row_out = table_row(p, t);
        const float* values = input_rows_[p];
        double run = 0.0;
        row_out[0] = 0.0;
        for (uint64_t j = 0; j < width_; ++j) {
            run += values[j];
            row_out[j + 1] = above[j + 1] + run;
        }
    }
    built_ = t;
}

const std::vector<const float*>& BoxMeanRows::next() {
    const uint64_t i = emitted_++;
    const uint64_t top = i > radius_ ? i - radius_ : 0;
    const uint64_t bottom = std::min(height_, i + radius_ + 1);
    while (built_ < bottom) {
        build_table_row();
    }
    const double rows = static_cast<double>(bottom - top);
    for (size_t p = 0; p < planes_; ++p) {
        const double* upper = table_row(p, top);
        const double* lower = table_row(p, bottom);
        float* out = output_.data() + p * width_;
        for (uint64_t j = 0; j < width_; ++j) {
            const uint64_t left = j > radius_ ? j - radius_ : 0;
            const uint64_t right = std::min(width_, j + radius_ + 1);
            // Four-corner difference of the table. For example, with radius 1, row 5 of a tall
            // picture uses table rows 4 and 7, which cover source rows 4 … 6.
            const double sum = lower[right] - upper[right] - lower[left] + upper[left];
            out[j] = static_cast<float>(sum / (rows * static_cast<double>(right - left)));
        }
    }
    return output_rows_;
}

}  // namespace pelorin
