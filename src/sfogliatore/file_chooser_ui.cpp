/*
 * Draws the chooser window each frame with Dear ImGui: the top bar, the places column, a grid of
 * folder and file cells, the name or format row and the buttons. Decisions go into a FrameChoice
 * instead of acting at once. A folder to open is applied only after everything is drawn, through
 * open_folder, and a press that hit no cell resets the chooser's double-click tracking. The body's
 * height depends on the height of the rows below it, measured in the previous frame and kept in
 * ImGui's state storage, with a repaint requested whenever that measure changes. While
 * pending_overwrite is set, draw_file_chooser disables its own controls and overwrite_question
 * draws the yes/no question separately.
 */
#include "src/sfogliatore/file_chooser_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "src/app/piattaforma/config_dir.h"
#include "src/base/text_utf8.h"
#include "src/formati/formati.h"

namespace pelorin {

namespace {

constexpr float CELL_WIDTH = 118.0f;
constexpr float FOLDER_CELL_HEIGHT = 30.0f;
constexpr float FILE_CELL_HEIGHT = 128.0f;
constexpr float THUMB_SQUARE = 96.0f;
// A 96-point square centred 54 points down spans 6 to 102 of the 128-point cell, which leaves the
// bottom for the name drawn at 118.
constexpr float THUMB_CENTRE_Y = 54.0f;  // from the cell's top
constexpr float PLACES_COLUMN_WIDTH = 170.0f;
constexpr float PLACE_WIDTH = 165.0f;
// Counted in characters by elide_name, with the ellipsis included.
constexpr size_t FOLDER_NAME_LIMIT = 14;
constexpr size_t FILE_NAME_LIMIT = 16;
const ImVec4 MESSAGE_COLOR{200.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f};

// What one frame decided: a result, and a folder to open once everything
// else is drawn (so the lists are never changed while being walked).
struct FrameChoice {
    // Several controls may set this in one frame, and the last one drawn wins.
    ChooserResult result = chooser_result::Nothing{};
    // As with result, the last control that sets it wins.
    std::optional<fs::path> navigate;
    bool entry_pressed = false;  // a cell of the grid took this frame's press
};

// The primary button went down on the last item: the chooser learns which
// entry it hit; true when that completes a double click on it.
bool note_press(FileChooser& chooser, const fs::path& entry, FrameChoice& choice) {
    // Works on whatever item was submitted just before, so it must be called right after the
    // cell's button.
    if (!ImGui::IsItemHovered() || !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        return false;
    }
    choice.entry_pressed = true;
    return chooser.press_entry(entry, ImGui::GetMouseClickedCount(ImGuiMouseButton_Left));
}

void hover_text(const std::string& text) {
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", text.c_str());
    }
}

// Text drawn over the last item, centred on `centre`.
void centred_text(ImDrawList* draw, ImFont* font, float size, ImVec2 centre, ImU32 color,
                  const std::string& text) {
    // A null font falls back to the current one. The text is measured at `size`, so it is centred
    // for the size it is drawn at.
    ImFont* used = font != nullptr ? font : ImGui::GetFont();
    ImVec2 extent = used->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    draw->AddText(used, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), color,
                  text.c_str());
}

// After item `index` of `count`, the next one stays on this row when it fits.
void wrap_after(size_t index, size_t count, float cell_width, float right_edge) {
    // With a right edge of 500, a last item ending at 360, spacing 8 and cells of 118, the next
    // right edge is 486, so the next item stays on the row. Ending at 380 gives 506, so it wraps.
    // After the last item no SameLine is issued, so whatever follows starts a new line.
    if (index + 1 >= count) {
        return;
    }
    float next_right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + cell_width;
    if (next_right <= right_edge) {
        ImGui::SameLine();
    }
}

// Blanks around a typed path are never meant.
fs::path typed_folder(const std::string& text) {
    // "  /home/x  " becomes "/home/x".
    return path_from_text(trim_unicode(lossy_path_text(path_from_text(text))));
}

// Enter in the field and the "Vai" button both navigate to the typed text. If it cannot be listed,
// open_folder leaves path_text as typed and shows the error.
void chooser_top_bar(FileChooser& chooser, FrameChoice& choice) {
    if (ImGui::Button("Su")) {
        // At a root, or for a bare relative name, the button does nothing.
        if (std::optional<fs::path> parent = parent_folder(chooser.folder)) {
            choice.navigate = *parent;
        }
    }
    hover_text("Cartella sopra");
    ImGui::SameLine();
    // Leaves about 60 points for the "Vai" button, but never makes the field narrower than 40.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 60.0f, 40.0f));
    if (ImGui::InputText("##cartella", &chooser.path_text, ImGuiInputTextFlags_EnterReturnsTrue)) {
        choice.navigate = typed_folder(chooser.path_text);
    }
    ImGui::SameLine();
    if (ImGui::Button("Vai")) {
        choice.navigate = typed_folder(chooser.path_text);
    }
}

void list_places(FileChooser& chooser, FrameChoice& choice) {
    const std::vector<Place> places = chooser.places.get(home_dir());
    for (size_t i = 0; i < places.size(); ++i) {
        const Place& place = places[i];
        ImGui::PushID(static_cast<int>(i));
        // Compares component by component, so a place stored as "/a/b/" still highlights while
        // "/a/b" is shown.
        bool selected = same_folder(place.path, chooser.folder);
        if (ImGui::Selectable(place.label.c_str(), selected, 0, ImVec2(PLACE_WIDTH, 0.0f))) {
            choice.navigate = place.path;
        }
        ImGui::PopID();
    }
}

void places_panel(FileChooser& chooser, FrameChoice& choice, float height) {
    ImGui::BeginChild("posti", ImVec2(PLACES_COLUMN_WIDTH, height), false);
    list_places(chooser, choice);
    ImGui::EndChild();
}

// A single click enters the folder. The press is still reported so that a double click started
// here is paired or marked stray.
void draw_folder_cell(FileChooser& chooser, const fs::path& folder, FrameChoice& choice) {
    std::string name = file_stem_string(folder);
    // The name is painted, not used as a label: a "##" in it would cut it.
    const bool clicked = ImGui::Button("##cartella", ImVec2(CELL_WIDTH, FOLDER_CELL_HEIGHT));
    note_press(chooser, folder, choice);
    // The second click of a double click on the folder just entered lands on
    // whatever this listing put there: it enters nothing more.
    if (clicked && !chooser.stray_press) {
        choice.navigate = folder;
    }
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(min, max, true);
    centred_text(
        draw, nullptr, ImGui::GetFontSize(), ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
        ImGui::GetColorU32(ImGuiCol_Text), "[ " + elide_name(name, FOLDER_NAME_LIMIT) + " ]");
    draw->PopClipRect();
    hover_text(name);
}

// The background shows chosen before hovered, so a chosen cell keeps its colour under the mouse.
void draw_file_cell(Frame& frame, FileChooser& chooser, const fs::path& path, FrameChoice& choice) {
    bool chosen = std::find(chooser.chosen_files.begin(), chooser.chosen_files.end(), path) !=
                  chooser.chosen_files.end();
    ImGui::InvisibleButton("##file", ImVec2(CELL_WIDTH, FILE_CELL_HEIGHT));
    bool hovered = ImGui::IsItemHovered();
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(min, max, true);

    ImGuiCol background = chosen    ? ImGuiCol_Header
                          : hovered ? ImGuiCol_FrameBgHovered
                                    : ImGuiCol_FrameBg;
    draw->AddRectFilled(min, max, ImGui::GetColorU32(background), 6.0f);

    ImVec2 square_centre(min.x + CELL_WIDTH * 0.5f, min.y + THUMB_CENTRE_Y);
    auto texture = chooser.thumbnail_textures.find(path);
    if (texture != chooser.thumbnail_textures.end() && texture->second.width() > 0 &&
        texture->second.height() > 0) {
        float tw = static_cast<float>(texture->second.width());
        float th = static_cast<float>(texture->second.height());
        // A 192 × 128 texture gets scale 0.5 and is drawn at 96 × 64. A 64 × 48 texture keeps
        // scale 1.
        float scale = std::min(THUMB_SQUARE / std::max(tw, th), 1.0f);  // never enlarged
        ImVec2 half(tw * scale * 0.5f, th * scale * 0.5f);
        draw->AddImage(imgui_texture(texture->second),
                       ImVec2(square_centre.x - half.x, square_centre.y - half.y),
                       ImVec2(square_centre.x + half.x, square_centre.y + half.y));
    } else if (chooser.unreadable_files.count(path) != 0) {
        centred_text(draw, frame.fonts.get(FontStyle::Regular, 12.0f), 12.0f, square_centre,
                     ImGui::GetColorU32(ImGuiCol_TextDisabled), "illeggibile");
    } else {
        centred_text(draw, frame.fonts.get(FontStyle::Regular, 28.0f), 28.0f, square_centre,
                     ImGui::GetColorU32(ImGuiCol_TextDisabled), "\u2026");
    }
    std::string name = file_stem_string(path);
    centred_text(draw, frame.fonts.get(FontStyle::Regular, 12.0f), 12.0f,
                 ImVec2(square_centre.x, max.y - 10.0f), ImGui::GetColorU32(ImGuiCol_Text),
                 elide_name(name, FILE_NAME_LIMIT));
    draw->PopClipRect();

    // note_press runs first so the double click is judged against the previous press. click_file
    // runs before double_click_file, which then makes this file the only choice even if a
    // Ctrl-click had just toggled it.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const bool twice = note_press(chooser, path, choice);
        const ImGuiIO& io = ImGui::GetIO();
        chooser.click_file(path, io.KeyCtrl || io.KeyShift);
        if (twice) {
            choice.result = chooser.double_click_file(path);
        }
    }
    hover_text(name);
}

void draw_folder_grid(Frame& frame, FileChooser& chooser, FrameChoice& choice) {
    // The right edge is in screen coordinates, matching GetItemRectMax in wrap_after.
    float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Copies: a click may change the chooser's lists while they are drawn.
    const std::vector<fs::path> folders = chooser.folders;
    const std::vector<fs::path> files = chooser.files;
    for (size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        draw_folder_cell(chooser, folders[i], choice);
        ImGui::PopID();
        wrap_after(i, folders.size(), CELL_WIDTH, right_edge);
    }
    // A small gap separates the folder rows from the file rows.
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    for (size_t i = 0; i < files.size(); ++i) {
        // File IDs continue after the folder IDs: with 3 folders, files take 3, 4 and so on, so no
        // folder cell and file cell share an ID.
        ImGui::PushID(static_cast<int>(folders.size() + i));
        draw_file_cell(frame, chooser, files[i], choice);
        ImGui::PopID();
        wrap_after(i, files.size(), CELL_WIDTH, right_edge);
    }
    if (folders.empty() && files.empty()) {
        ImGui::TextDisabled("(cartella vuota)");
    }
}

// The places column and the grid sit side by side, separated by a one-point line drawn over a
// Dummy of full height.
void chooser_body(Frame& frame, FileChooser& chooser, FrameChoice& choice, float height) {
    places_panel(chooser, choice, height);
    ImGui::SameLine();
    ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(top, ImVec2(top.x, top.y + height),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(1.0f, height));
    ImGui::SameLine();
    ImGui::BeginChild("contenuto", ImVec2(0.0f, height), false);
    draw_folder_grid(frame, chooser, choice);
    ImGui::EndChild();
}

// An extension missing from FORMAT_CHOICES is shown as "PNG".
const char* format_label(const std::string& ext) {
    for (const FormatChoice& format : FORMAT_CHOICES) {
        if (ext == format.extension) {
            return format.label;
        }
    }
    return "PNG";
}

// A label and the width of the field beside it, narrower where the row is.
float labelled_width(const char* label, float field) {
    // With 200 points left, a label 40 wide and spacing 8, the room is 152, so a 260 field shrinks
    // to 152. The width never goes below 60.
    float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(label).x -
                 ImGui::GetStyle().ItemSpacing.x;
    return std::max(std::min(field, room), 60.0f);
}

// The full width that a label and its field need on one row.
float labelled_span(const char* label, float field) {
    return ImGui::CalcTextSize(label).x + ImGui::GetStyle().ItemSpacing.x + field;
}

void name_field(FileChooser& chooser) {
    ImGui::AlignTextToFramePadding();  // labels level with the fields beside them
    // The width is measured before the label is drawn, because it depends on the room left at the
    // cursor.
    float width = labelled_width("Nome:", 260.0f);
    ImGui::TextUnformatted("Nome:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##nome", &chooser.name);
}

// The next labelled field beside the last item, or below it where the row
// has no room for it.
void beside_if_room(const char* label, float field) {
    // The last item's right edge is turned into window-local coordinates to compare it with the
    // content region. Without room, no SameLine is issued and the label starts a new line.
    float end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    float room = ImGui::GetWindowContentRegionMax().x - end - ImGui::GetStyle().ItemSpacing.x;
    if (labelled_span(label, field) <= room) {
        ImGui::SameLine();
    }
}

void chooser_name_row(FileChooser& chooser) {
    switch (chooser.mode) {
        case ChooserMode::PickOne:
            // Only the first chosen file is named.
            if (!chooser.chosen_files.empty()) {
                ImGui::TextUnformatted(file_stem_string(chooser.chosen_files.front()).c_str());
            }
            break;
        case ChooserMode::PickMany:
            ImGui::AlignTextToFramePadding();
            ImGui::Text("Scelte: %zu  (Ctrl+clic per sceglierne più di una)",
                        chooser.chosen_files.size());
            ImGui::SameLine();
            if (ImGui::Button("Tutte le immagini della cartella")) {
                // Chooses every listed file, in listing order, replacing the earlier choice.
                chooser.chosen_files = chooser.files;
            }
            break;
        case ChooserMode::PickFolder:
            ImGui::Text("Cartella: %s", lossy_path_text(chooser.folder).c_str());
            break;
        case ChooserMode::SaveImage:
            name_field(chooser);
            beside_if_room("Formato:", 200.0f);
            ImGui::AlignTextToFramePadding();
            {
                // As in name_field, the width is taken before the label uses up room on the row.
                float width = labelled_width("Formato:", 200.0f);
                ImGui::TextUnformatted("Formato:");
                ImGui::SameLine();
                ImGui::SetNextItemWidth(width);
            }
            if (ImGui::BeginCombo("##fmt_salva", format_label(chooser.ext))) {
                for (const FormatChoice& format : FORMAT_CHOICES) {
                    if (ImGui::Selectable(format.label, chooser.ext == format.extension)) {
                        chooser.ext = format.extension;
                    }
                }
                ImGui::EndCombo();
            }
            break;
        case ChooserMode::SaveSvg:
            name_field(chooser);
            ImGui::SameLine();
            // The extension is fixed for this mode and only shown, never edited.
            ImGui::TextUnformatted(".svg");
            break;
    }
}

ImVec2 at_least(const char* label, float width, float height) {
    ImVec2 text = ImGui::CalcTextSize(label);
    const ImVec2& pad = ImGui::GetStyle().FramePadding;
    // Each side is the requested size or the label plus frame padding, whichever is larger, so a
    // long label is never clipped.
    return ImVec2(std::max(width, text.x + 2.0f * pad.x), std::max(height, text.y + 2.0f * pad.y));
}

void chooser_buttons(Frame& frame, FileChooser& chooser, FrameChoice& choice) {
    const char* label = confirm_label(chooser.mode);
    ImGui::PushFont(frame.fonts.get(FontStyle::Bold, Fonts::BASE_SIZE));
    bool confirm = ImGui::Button(label, at_least(label, 150.0f, 30.0f));
    ImGui::PopFont();
    if (confirm) {
        // A refused confirmation returns Nothing and leaves a message or the overwrite question.
        choice.result = chooser.chooser_result();
    }
    ImGui::SameLine();
    if (ImGui::Button("Annulla", at_least("Annulla", 100.0f, 30.0f))) {
        choice.result = chooser_result::Cancelled{};
    }
}

void overwrite_confirm_buttons(FileChooser& chooser, FrameChoice& choice) {
    if (ImGui::Button("Sì, sostituisci")) {
        choice.result = chooser.accept_overwrite();
    }
    ImGui::SameLine();
    // "No" only drops the question, so the result stays Nothing and the chooser stays open.
    if (ImGui::Button("No")) {
        chooser.refuse_overwrite();
    }
}

}  // namespace

ChooserResult draw_file_chooser(Frame& frame, float width, float height, FileChooser& chooser) {
    (void)width;  // the shell fixes the window's size; the body follows its height
    FrameChoice choice;

    // While the overwrite question shows, nothing may change what it asked.
    const bool asking = chooser.pending_overwrite.has_value();
    // Everything down to the buttons is disabled, navigation included, while the question is
    // pending.
    ImGui::BeginDisabled(asking);
    chooser_top_bar(chooser, choice);
    if (!chooser.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, MESSAGE_COLOR);
        ImGui::TextWrapped("%s", chooser.message.c_str());
        ImGui::PopStyleColor();
    }
    // The body is height − 150 points high, lower where the rows below it
    // (measured last frame) need more room, so the buttons stay in sight
    // however tall the writing makes those rows.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID below_id = ImGui::GetID("##sotto");
    // In the first frame nothing has been measured, so the body assumes the rows take no room.
    const float below = storage->GetFloat(below_id, 0.0f);
    const float room = ImGui::GetContentRegionAvail().y - below;
    // With height 600 and 420 points of room, the body is min(450, 420) = 420 high. It is never
    // lower than 120.
    float body_height = std::max(std::min(height - 150.0f, room), 120.0f);
    chooser_body(frame, chooser, choice, body_height);
    const float rows_top = ImGui::GetCursorPosY();
    ImGui::Separator();
    chooser_name_row(chooser);
    chooser_buttons(frame, chooser, choice);
    ImGui::EndDisabled();
    const float measured = ImGui::GetCursorPosY() - rows_top;
    // A tolerance of half a point keeps rounding noise from requesting a repaint every frame.
    if (std::fabs(measured - below) > 0.5f) {
        storage->SetFloat(below_id, measured);
        frame.commands.request_repaint();  // lay out again with the new height
    }

    // Presses on places, buttons or empty space clear the pending double click.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !choice.entry_pressed) {
        chooser.press_elsewhere();
    }
    // Applied after drawing, so the copied lists and IDs used in this frame stay consistent.
    if (choice.navigate) {
        chooser.open_folder(*choice.navigate);
    }
    return choice.result;
}

// Returns Save only when "Sì, sostituisci" was pressed this frame, and Nothing otherwise.
ChooserResult overwrite_question(FileChooser& chooser) {
    FrameChoice choice;
    if (chooser.pending_overwrite) {
        ImGui::Text("%s esiste già. Lo sostituisco?",
                    file_stem_string(*chooser.pending_overwrite).c_str());
        overwrite_confirm_buttons(chooser, choice);
    }
    return choice.result;
}

}  // namespace pelorin
