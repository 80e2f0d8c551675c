#pragma once

// Box means over a summed-area table that is built row by row and kept only as
// far as the window needs (2·radius + 2 table rows), so large pictures cost
// little memory. The sums and means are the same as over the whole table.

#include <cstdint>
#include <functional>
#include <vector>

namespace pelorin {

class BoxMeanRows {
public:
    // fill(row, planes) writes `width` values of source row `row` into each of
    // the plane pointers; rows are asked for once each, top to bottom.
    using Fill = std::function<void(uint32_t, const std::vector<float*>&)>;

    BoxMeanRows(uint32_t width, uint32_t height, uint32_t radius, size_t planes, Fill fill);

    // Means of the next row (0, 1, …), one pointer per plane, valid until the
    // next call. The window of row i spans rows i − radius … i + radius and the
    // same columns, cut at the borders.
    const std::vector<const float*>& next();

private:
    double* table_row(size_t plane, uint64_t t);
    void build_table_row();

    uint64_t width_;
    uint64_t height_;
    uint64_t radius_;
    size_t planes_;
    Fill fill_;
    uint64_t ring_;         // table rows kept
    uint64_t built_ = 0;    // table rows 0 … built_ exist (row 0 is all zero)
    uint64_t emitted_ = 0;  // mean rows handed out
    std::vector<double> table_;
    std::vector<float> input_;
    std::vector<float*> input_rows_;
    std::vector<float> output_;
    std::vector<const float*> output_rows_;
};

}  // namespace pelorin
