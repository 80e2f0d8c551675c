/*
 * Gives the width a text needs to be drawn whole in the current ImGui font: the CalcTextSize
 * advance, widened by how far the last code point's glyph ink reaches past its own advance, scaled
 * to the current font size.
 */
#include "src/app/piattaforma/text_width_ui.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "src/base/text_utf8.h"

namespace pelorin {

float drawn_text_width(std::string_view text) {
    const float advance = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    if (text.empty()) {
        return advance;
    }
    // The last letter alone: decoding from the last lead byte on.
    size_t start = text.size() - 1;
    // Continuation bytes match 10xxxxxx; stepping back over them finds the lead byte of the last
    // code point.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const std::vector<char32_t> last = decode_utf8(text.substr(start));
    if (last.empty() || last.back() > 0xFFFF) {
        return advance;
    }
    ImFont* font = ImGui::GetFont();
    const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(last.back()));
    if (!glyph) {
        return advance;
    }
    const float scale = ImGui::GetFontSize() / font->FontSize;
    return advance + std::max(0.0f, (glyph->X1 - glyph->AdvanceX) * scale);
}

}  // namespace pelorin
