/*
 * Computes the Converti page's texts and limits and opens its file choosers. Format lookups go
 * through FORMAT_CHOICES by extension, the clamps pull stored values into the controls' ranges,
 * and each opener replaces state.chooser and sets chooser_purpose, which tells how the chosen
 * paths are to be used.
 */
#include "src/pagine/converti.h"

#include <algorithm>
#include <cmath>

#include "src/formati/formati.h"

namespace pelorin {

int format_choice_index(const std::string& extension) {
    // Only the first eight rows are searched; the first row whose extension matches wins.
    for (int i = 0; i < 8; ++i) {
        if (extension == FORMAT_CHOICES[i].extension) {
            return i;
        }
    }
    return -1;
}

const char* format_choice_label(const std::string& extension) {
    int index = format_choice_index(extension);
    return index < 0 ? "PNG" : FORMAT_CHOICES[index].label;
}

bool format_has_quality(const std::string& extension) {
    return extension == "jpg";
}

bool format_loses_transparency(const std::string& extension) {
    // These two are the formats for which the page shows the note that transparency becomes white.
    return extension == "jpg" || extension == "bmp";
}

uint8_t clamp_batch_quality(uint8_t quality) {
    return std::clamp(quality, BATCH_QUALITY_MIN, BATCH_QUALITY_MAX);
}

uint32_t clamp_longest_side(uint32_t pixels) {
    return std::clamp(pixels, BATCH_LONGEST_MIN, BATCH_LONGEST_MAX);
}

float clamp_batch_percent(float percent) {
    // NaN would pass std::clamp unchanged, so it is mapped to the minimum; 1500 becomes 1000 and
    // 0.5 becomes 1.
    if (std::isnan(percent)) {
        return BATCH_PERCENT_MIN;
    }
    return std::clamp(percent, BATCH_PERCENT_MIN, BATCH_PERCENT_MAX);
}

std::string images_text(size_t count) {
    // Only exactly one takes the singular; zero reads "0 immagini".
    return std::to_string(count) + (count == 1 ? " immagine" : " immagini");
}

std::string errors_text(size_t count) {
    return std::to_string(count) + (count == 1 ? " errore" : " errori");
}

std::string batch_start_text(size_t count) {
    return "Converti " + images_text(count);
}

std::string batch_output_text(const AppState& state) {
    if (!state.batch_output) {
        return "Nella stessa cartella di ogni immagine";
    }
    return state.batch_output->string();
}

void open_batch_output_chooser(AppState& state) {
    // The chooser opens at the current output folder, else at the last folder in the settings.
    std::optional<std::filesystem::path> start =
        state.batch_output ? state.batch_output : state.settings.ultima_cartella;
    state.chooser = FileChooser::create("Dove salvo le immagini convertite?",
                                        ChooserMode::PickFolder, start, state.settings.anteprime);
    state.chooser_purpose = ChooserPurpose::BatchOutput;
}

void open_add_images_chooser(AppState& state) {
    state.chooser = FileChooser::create("Scegli le immagini da convertire", ChooserMode::PickMany,
                                        state.settings.ultima_cartella, state.settings.anteprime);
    state.chooser_purpose = ChooserPurpose::AddImages;
}

void open_add_folder_chooser(AppState& state) {
    state.chooser = FileChooser::create("Scegli la cartella da convertire", ChooserMode::PickFolder,
                                        state.settings.ultima_cartella, state.settings.anteprime);
    state.chooser_purpose = ChooserPurpose::AddFolder;
}

}  // namespace pelorin
