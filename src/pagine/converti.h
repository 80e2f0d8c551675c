#pragma once

// What the Converti page computes besides binding its controls: the format
// list's texts, the notes it shows, the start button's text and the file
// chooser openers of the page and of the batch list.

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/app/documento/app_state.h"

namespace pelorin {

// The label of the format list row with this extension; "PNG" when none has it.
const char* format_choice_label(const std::string& extension);
// Index of the row with this extension, or -1.
int format_choice_index(const std::string& extension);

// Only JPEG has a quality; JPEG and BMP have no transparency.
bool format_has_quality(const std::string& extension);
bool format_loses_transparency(const std::string& extension);

inline constexpr uint8_t BATCH_QUALITY_MIN = 30;
inline constexpr uint8_t BATCH_QUALITY_MAX = 100;
inline constexpr uint32_t BATCH_LONGEST_MIN = 16;
inline constexpr uint32_t BATCH_LONGEST_MAX = 20000;
inline constexpr float BATCH_PERCENT_MIN = 1.0f;
inline constexpr float BATCH_PERCENT_MAX = 1000.0f;

// Values outside their control's range are pulled into it when shown.
uint8_t clamp_batch_quality(uint8_t quality);
uint32_t clamp_longest_side(uint32_t pixels);
float clamp_batch_percent(float percent);

// "1 immagine", "3 immagini"; "1 errore", "3 errori".
std::string images_text(size_t count);
std::string errors_text(size_t count);
// "Converti 3 immagini".
std::string batch_start_text(size_t count);
// "Dove salvare": where the converted files go.
std::string batch_output_text(const AppState& state);

// Choosers of the page and of the batch list; each replaces any open one.
void open_batch_output_chooser(AppState& state);
void open_add_images_chooser(AppState& state);
void open_add_folder_chooser(AppState& state);

}  // namespace pelorin
