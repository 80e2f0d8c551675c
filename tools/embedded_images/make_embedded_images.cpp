// Draws the program's icon (256 × 256) and logo banner (600 × 156) with Cairo
// and writes them as PNG byte arrays into a header the program compiles in.
// Run through generate.sh; the output is committed, so building the program
// does not need this tool.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

// The mark: an embroidery hoop on a warm tile, a cross-stitch heart inside
// and a needle with its thread crossing the rim. Drawn in a 256 unit square.
void draw_mark(cairo_t* cr) {
    // Tile.
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 0, 256);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0.98, 0.62, 0.25);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.84, 0.38, 0.07);
    rounded_rect(cr, 8, 8, 240, 240, 52);
    cairo_set_source(cr, tile);
    cairo_fill(cr);
    cairo_pattern_destroy(tile);

    // Fabric inside the hoop.
    cairo_arc(cr, 128, 132, 86, 0, 2 * PI);
    cairo_set_source_rgb(cr, 0.99, 0.97, 0.92);
    cairo_fill(cr);
    // Weave of the fabric.
    cairo_save(cr);
    cairo_arc(cr, 128, 132, 86, 0, 2 * PI);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0.55, 0.45, 0.30, 0.12);
    cairo_set_line_width(cr, 1.0);
    for (int i = 40; i <= 220; i += 8) {
        cairo_move_to(cr, i + 0.5, 40);
        cairo_line_to(cr, i + 0.5, 224);
        cairo_move_to(cr, 36, i + 0.5);
        cairo_line_to(cr, 220, i + 0.5);
    }
    cairo_stroke(cr);
    cairo_restore(cr);

    // Cross stitches forming a heart.
    static const char* HEART[] = {
        ".XX.XX.", "XXXXXXX", "XXXXXXX", ".XXXXX.", "..XXX..", "...X...",
    };
    const double cell = 17.0;
    const double x0 = 128 - 3.5 * cell, y0 = 88;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4.2);
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 7; ++col) {
            if (HEART[row][col] != 'X') {
                continue;
            }
            double x = x0 + col * cell + 3, y = y0 + row * cell + 3, s = cell - 6;
            cairo_set_source_rgb(cr, 0.78, 0.11, 0.20);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + s, y + s);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0.88, 0.20, 0.28);
            cairo_move_to(cr, x + s, y);
            cairo_line_to(cr, x, y + s);
            cairo_stroke(cr);
        }
    }

    // Hoop: two wooden rings and the screw clamp on top.
    cairo_set_line_width(cr, 15);
    cairo_arc(cr, 128, 132, 92, 0, 2 * PI);
    cairo_set_source_rgb(cr, 0.55, 0.33, 0.16);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 128, 132, 92, 0, 2 * PI);
    cairo_set_source_rgb(cr, 0.80, 0.56, 0.33);
    cairo_stroke(cr);
    rounded_rect(cr, 112, 26, 32, 22, 6);
    cairo_set_source_rgb(cr, 0.45, 0.26, 0.12);
    cairo_fill(cr);
    cairo_arc(cr, 128, 37, 5, 0, 2 * PI);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.88);
    cairo_fill(cr);

    // Thread: a loose curve from the needle's eye down into the fabric.
    cairo_set_line_width(cr, 3.5);
    cairo_set_source_rgb(cr, 0.16, 0.36, 0.62);
    cairo_move_to(cr, 199, 79);
    cairo_curve_to(cr, 236, 120, 226, 210, 170, 206);
    cairo_curve_to(cr, 140, 204, 150, 180, 160, 176);
    cairo_stroke(cr);

    // Needle, lying across the rim from lower left to upper right.
    cairo_save(cr);
    cairo_translate(cr, 172, 104);
    cairo_rotate(cr, -PI / 4);
    cairo_pattern_t* steel = cairo_pattern_create_linear(0, -6, 0, 6);
    cairo_pattern_add_color_stop_rgb(steel, 0, 0.95, 0.95, 0.97);
    cairo_pattern_add_color_stop_rgb(steel, 1, 0.55, 0.57, 0.62);
    cairo_move_to(cr, -70, 0);
    cairo_line_to(cr, 30, -5);
    cairo_arc(cr, 34, 0, 5, -PI / 2, PI / 2);
    cairo_line_to(cr, 30, 5);
    cairo_close_path(cr);
    cairo_set_source(cr, steel);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.30, 0.31, 0.35);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_pattern_destroy(steel);
    // Eye.
    cairo_move_to(cr, 24, -1.8);
    cairo_line_to(cr, 35, -1.8);
    cairo_line_to(cr, 35, 1.8);
    cairo_line_to(cr, 24, 1.8);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.84, 0.38, 0.07);
    cairo_fill(cr);
    cairo_restore(cr);
}

std::vector<unsigned char> icon_png() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(s);
    draw_mark(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> out;
    cairo_surface_write_to_png_stream(s, append_bytes, &out);
    cairo_surface_destroy(s);
    return out;
}

std::vector<unsigned char> logo_png() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 156);
    cairo_t* cr = cairo_create(s);
    // Banner ground: a soft card so the logo reads on dark and light themes.
    rounded_rect(cr, 2, 2, 596, 152, 26);
    cairo_set_source_rgb(cr, 0.99, 0.97, 0.93);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.93, 0.48, 0.12);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_translate(cr, 16, 14);
    cairo_scale(cr, 128.0 / 256.0, 128.0 / 256.0);
    draw_mark(cr);
    cairo_restore(cr);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 64);
    cairo_move_to(cr, 166, 88);
    cairo_set_source_rgb(cr, 0.20, 0.16, 0.14);
    cairo_show_text(cr, "Pelorin");

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 21);
    cairo_move_to(cr, 170, 122);
    cairo_set_source_rgb(cr, 0.84, 0.38, 0.07);
    cairo_show_text(cr, "immagini pronte per il ricamo");

    // A running stitch under the name.
    cairo_set_source_rgb(cr, 0.16, 0.36, 0.62);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (double x = 170; x < 560; x += 18) {
        cairo_move_to(cr, x, 136);
        cairo_line_to(cr, x + 9, 136);
    }
    cairo_stroke(cr);

    cairo_destroy(cr);
    std::vector<unsigned char> out;
    cairo_surface_write_to_png_stream(s, append_bytes, &out);
    cairo_surface_destroy(s);
    return out;
}

// Keeps the signature and the IHDR, IDAT and IEND chunks only (libpng adds a
// background chunk we do not want in the program).
std::vector<unsigned char> essential_chunks(const std::vector<unsigned char>& png) {
    std::vector<unsigned char> out(png.begin(), png.begin() + 8);
    size_t i = 8;
    while (i + 12 <= png.size()) {
        size_t n = (size_t(png[i]) << 24) | (size_t(png[i + 1]) << 16) | (size_t(png[i + 2]) << 8) |
                   size_t(png[i + 3]);
        std::string type(png.begin() + i + 4, png.begin() + i + 8);
        if (type == "IHDR" || type == "IDAT" || type == "IEND") {
            out.insert(out.end(), png.begin() + i, png.begin() + i + 12 + n);
        }
        i += 12 + n;
    }
    return out;
}

void write_array(FILE* f, const char* name, const std::vector<unsigned char>& bytes) {
    std::fprintf(f, "inline constexpr unsigned char %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(f, "%s%u,", i % 20 == 0 ? "\n    " : "", bytes[i]);
    }
    std::fprintf(f, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_HEADER\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> icon = essential_chunks(icon_png());
    std::vector<unsigned char> logo = essential_chunks(logo_png());
    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f,
                 "#pragma once\n\n"
                 "// Generated by tools/embedded_images/generate.sh: the program's own icon and\n"
                 "// logo banner as PNG files. Do not edit by hand.\n\n"
                 "namespace pelorin::embedded {\n\n");
    write_array(f, "APP_ICON_PNG", icon);
    write_array(f, "LOGO_BANNER_PNG", logo);
    std::fprintf(f, "}  // namespace pelorin::embedded\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
