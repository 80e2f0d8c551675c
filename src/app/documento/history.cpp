#include <algorithm>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"

namespace pelorin {

namespace {

uint64_t image_bytes(const RgbaImage& image) {
    return RgbaImage::byte_length(image.width, image.height);
}

// Pictures made from the image that is going away: a preview, and the
// drawing, whose SVG would otherwise be saved or handed off beside another
// picture.
void drop_stale_pictures(AppState& state) {
    state.preview_picture.reset();
    state.preview_key.clear();
    state.vector_result.reset();
}

// An edit makes every picture derived from the old image stale.
void drop_derived(AppState& state) {
    drop_stale_pictures(state);
    state.used_colors.clear();
}

// One step back or forward: the newest entry of `from` becomes the image and
// the image goes onto `to` under the same description.
void step_history(AppState& state, std::vector<HistoryEntry>& from, std::vector<HistoryEntry>& to,
                  const std::string& prefix) {
    Document& doc = *state.document;
    HistoryEntry entry = std::move(from.back());
    from.pop_back();
    to.push_back(HistoryEntry{std::move(doc.image), entry.description});
    doc.image = std::move(entry.image);
    doc.modified = true;
    doc.revision += 1;
    state.status_text = prefix + entry.description;
    drop_stale_pictures(state);  // the colour list stays
}

}  // namespace

size_t kept_undo_count(const std::vector<uint64_t>& sizes_oldest_first) {
    size_t total = sizes_oldest_first.size();
    size_t keep = total;
    uint64_t sum = 0;
    for (size_t k = 0; k < total; ++k) {
        uint64_t size = sizes_oldest_first[total - 1 - k];
        sum = size > UINT64_MAX - sum ? UINT64_MAX : sum + size;
        if (k >= 2 && sum > MAX_UNDO_BYTES) {
            keep = k;
            break;
        }
    }
    return std::clamp<size_t>(keep, 1, MAX_UNDO_ENTRIES);
}

void push_history(AppState& state, RgbaImage image, const std::string& description) {
    if (!state.document) {
        drop_derived(state);
        return;
    }
    Document& doc = *state.document;
    HistoryEntry entry{std::move(doc.image), description};
    doc.image = std::move(image);
    doc.undo.push_back(std::move(entry));

    std::vector<uint64_t> sizes;
    sizes.reserve(doc.undo.size());
    for (const HistoryEntry& e : doc.undo) {
        sizes.push_back(image_bytes(e.image));
    }
    size_t keep = kept_undo_count(sizes);
    if (keep < doc.undo.size()) {
        doc.undo.erase(doc.undo.begin(),
                       doc.undo.begin() + static_cast<std::ptrdiff_t>(doc.undo.size() - keep));
    }

    doc.redo.clear();
    doc.modified = true;
    doc.revision += 1;
    state.status_text = description + " (Ctrl+Z per annullare)";
    drop_derived(state);
}

void undo(AppState& state) {
    if (state.floating_piece) {
        state.floating_piece.reset();
        state.status_text = "Incolla annullato";
        return;
    }
    if (!state.document || state.document->undo.empty()) {
        return;
    }
    step_history(state, state.document->undo, state.document->redo, "Annullato: ");
}

void redo(AppState& state) {
    if (!state.document || state.document->redo.empty()) {
        return;
    }
    step_history(state, state.document->redo, state.document->undo, "Rifatto: ");
}

}  // namespace pelorin
