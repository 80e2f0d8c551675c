#pragma once

// What the central panel shows, and the actions of its buttons.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/app/documento/document.h"
#include "src/app/documento/page.h"

namespace pelorin {

struct AppState;

enum class CentralContent : uint8_t { Logo, Welcome, BatchList, ImageView, NoImage };

CentralContent central_content(Page page, bool has_document);

// The top space of the no-image panel: 35 % of the height, to 1/32 point.
float no_image_top_space(float available_height);

// Height of the logo shown `width` points wide; 0 for an empty texture.
float logo_height(float width, uint32_t texture_width, uint32_t texture_height);

// Removes the batch entry whose remove button was pressed; an index outside
// the list is ignored.
void remove_batch_entry(std::vector<std::filesystem::path>& paths, std::optional<size_t> index);

}  // namespace pelorin
