#pragma once

// Builds tiny TrueType fonts in memory so tests know every metric exactly:
// rectangular glyphs, chosen character maps, name records and kerning.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>  // mkdtemp

namespace pelorin::test_fonts {

struct Glyph {
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // one rectangle; x0 == x1 gives no outline
    uint16_t advance = 0;
};

struct NameRecord {
    uint16_t platform = 3;
    uint16_t encoding = 1;
    uint16_t name_id = 1;
    std::u16string text;
    uint16_t offset_shift = 0;  // pushes the string past the storage to damage the record
};

struct CmapTable {
    uint16_t platform = 3;
    uint16_t encoding = 1;
    std::vector<std::pair<uint16_t, uint16_t>> map;  // code → glyph, format 4
};

struct KernPair {
    uint16_t left, right;
    int16_t value;
};

struct FontSpec {
    int16_t ascender = 800;
    int16_t descender = -200;
    int16_t line_gap = 0;
    // Glyph 0 is the missing-glyph box.
    std::vector<Glyph> glyphs = {{0, 0, 400, 600, 500}};
    std::vector<CmapTable> cmaps;
    std::vector<NameRecord> names;
    std::vector<KernPair> kerning;
};

namespace detail {
inline void u16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void u32(std::vector<uint8_t>& b, uint32_t v) {
    u16(b, v >> 16);
    u16(b, v & 0xFFFF);
}
inline void pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4 != 0) {
        b.push_back(0);
    }
}
// searchRange, entrySelector, rangeShift for n items of `unit` bytes.
inline void search_fields(std::vector<uint8_t>& b, uint32_t n, uint32_t unit) {
    uint32_t power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    u16(b, power * unit);
    u16(b, log);
    u16(b, n * unit - power * unit);
}

inline std::vector<uint8_t> cmap_table(const std::vector<CmapTable>& cmaps) {
    std::vector<uint8_t> b;
    u16(b, 0);
    u16(b, static_cast<uint32_t>(cmaps.size()));
    std::vector<std::vector<uint8_t>> subs;
    for (const CmapTable& c : cmaps) {
        auto map = c.map;
        std::sort(map.begin(), map.end());
        const auto segs = static_cast<uint32_t>(map.size() + 1);
        std::vector<uint8_t> s;
        u16(s, 4);
        u16(s, 16 + 8 * segs);
        u16(s, 0);
        u16(s, segs * 2);
        search_fields(s, segs, 2);
        for (auto& [code, g] : map) {
            u16(s, code);
        }
        u16(s, 0xFFFF);
        u16(s, 0);
        for (auto& [code, g] : map) {
            u16(s, code);
        }
        u16(s, 0xFFFF);
        for (auto& [code, g] : map) {
            u16(s, static_cast<uint16_t>(g - code));
        }
        u16(s, 1);
        for (uint32_t i = 0; i < segs; ++i) {
            u16(s, 0);
        }
        subs.push_back(std::move(s));
    }
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(cmaps.size());
    for (size_t i = 0; i < cmaps.size(); ++i) {
        u16(b, cmaps[i].platform);
        u16(b, cmaps[i].encoding);
        u32(b, offset);
        offset += static_cast<uint32_t>(subs[i].size());
    }
    for (auto& s : subs) {
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

inline std::vector<uint8_t> name_table(const std::vector<NameRecord>& names) {
    std::vector<uint8_t> b, storage;
    u16(b, 0);
    u16(b, static_cast<uint32_t>(names.size()));
    u16(b, 6 + 12 * static_cast<uint32_t>(names.size()));
    for (const NameRecord& n : names) {
        u16(b, n.platform);
        u16(b, n.encoding);
        u16(b, 0x409);
        u16(b, n.name_id);
        u16(b, static_cast<uint32_t>(n.text.size() * 2));
        u16(b, static_cast<uint32_t>(storage.size()) + n.offset_shift);
        for (char16_t c : n.text) {
            u16(storage, c);
        }
    }
    b.insert(b.end(), storage.begin(), storage.end());
    return b;
}
}  // namespace detail

// The font's table directory and tables, placed as if the font began at
// `base` in its file (collections put several directories in front).
inline std::vector<uint8_t> build_font(const FontSpec& spec, uint32_t base = 0) {
    using namespace detail;
    const auto glyph_count = static_cast<uint32_t>(spec.glyphs.size());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;

    tables.emplace_back("cmap", cmap_table(spec.cmaps));

    std::vector<uint8_t> glyf, loca;
    for (const Glyph& g : spec.glyphs) {
        u32(loca, static_cast<uint32_t>(glyf.size()));
        if (g.x0 == g.x1) {
            continue;
        }
        u16(glyf, 1);
        u16(glyf, static_cast<uint16_t>(g.x0));
        u16(glyf, static_cast<uint16_t>(g.y0));
        u16(glyf, static_cast<uint16_t>(g.x1));
        u16(glyf, static_cast<uint16_t>(g.y1));
        u16(glyf, 3);  // last point of the one contour
        u16(glyf, 0);  // no instructions
        for (int i = 0; i < 4; ++i) {
            glyf.push_back(0x01);  // on curve, 16-bit deltas
        }
        // Clockwise in y-up coordinates: (x0,y0) (x0,y1) (x1,y1) (x1,y0).
        const int16_t dx[4] = {g.x0, 0, static_cast<int16_t>(g.x1 - g.x0), 0};
        const int16_t dy[4] = {g.y0, static_cast<int16_t>(g.y1 - g.y0), 0,
                               static_cast<int16_t>(g.y0 - g.y1)};
        for (int16_t d : dx) {
            u16(glyf, static_cast<uint16_t>(d));
        }
        for (int16_t d : dy) {
            u16(glyf, static_cast<uint16_t>(d));
        }
        pad4(glyf);
    }
    u32(loca, static_cast<uint32_t>(glyf.size()));
    tables.emplace_back("glyf", glyf);

    std::vector<uint8_t> head;
    u32(head, 0x00010000);
    u32(head, 0x00010000);
    u32(head, 0);
    u32(head, 0x5F0F3CF5);
    u16(head, 0x000B);
    u16(head, 1000);
    for (int i = 0; i < 16; ++i) {
        head.push_back(0);
    }
    u16(head, 0);
    u16(head, static_cast<uint16_t>(spec.descender));
    u16(head, 1000);
    u16(head, static_cast<uint16_t>(spec.ascender));
    u16(head, 0);
    u16(head, 8);
    u16(head, 2);
    u16(head, 1);  // long loca
    u16(head, 0);
    tables.emplace_back("head", head);

    std::vector<uint8_t> hhea;
    u32(hhea, 0x00010000);
    u16(hhea, static_cast<uint16_t>(spec.ascender));
    u16(hhea, static_cast<uint16_t>(spec.descender));
    u16(hhea, static_cast<uint16_t>(spec.line_gap));
    u16(hhea, 2000);
    u16(hhea, 0);
    u16(hhea, 0);
    u16(hhea, 1000);
    u16(hhea, 1);
    u16(hhea, 0);
    u16(hhea, 0);
    for (int i = 0; i < 4; ++i) {
        u16(hhea, 0);
    }
    u16(hhea, 0);
    u16(hhea, glyph_count);
    tables.emplace_back("hhea", hhea);

    std::vector<uint8_t> hmtx;
    for (const Glyph& g : spec.glyphs) {
        u16(hmtx, g.advance);
        u16(hmtx, static_cast<uint16_t>(g.x0));
    }
    tables.emplace_back("hmtx", hmtx);

    if (!spec.kerning.empty()) {
        auto pairs = spec.kerning;
        std::sort(pairs.begin(), pairs.end(), [](const KernPair& a, const KernPair& b) {
            return std::pair(a.left, a.right) < std::pair(b.left, b.right);
        });
        std::vector<uint8_t> kern;
        u16(kern, 0);
        u16(kern, 1);
        u16(kern, 0);
        u16(kern, 14 + 6 * static_cast<uint32_t>(pairs.size()));
        u16(kern, 0x0001);  // horizontal, format 0
        u16(kern, static_cast<uint32_t>(pairs.size()));
        search_fields(kern, static_cast<uint32_t>(pairs.size()), 6);
        for (const KernPair& p : pairs) {
            u16(kern, p.left);
            u16(kern, p.right);
            u16(kern, static_cast<uint16_t>(p.value));
        }
        tables.emplace_back("kern", kern);
    }

    tables.emplace_back("loca", loca);

    std::vector<uint8_t> maxp;
    u32(maxp, 0x00010000);
    u16(maxp, glyph_count);
    u16(maxp, 64);
    u16(maxp, 4);
    u16(maxp, 0);
    u16(maxp, 0);
    u16(maxp, 2);
    for (int i = 0; i < 6; ++i) {
        u16(maxp, 0);
    }
    u16(maxp, 1);
    u16(maxp, 1);
    tables.emplace_back("maxp", maxp);

    tables.emplace_back("name", name_table(spec.names));

    std::vector<uint8_t> out;
    const auto count = static_cast<uint32_t>(tables.size());
    u32(out, 0x00010000);
    u16(out, count);
    search_fields(out, count, 16);
    uint32_t offset = base + 12 + 16 * count;
    for (auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        u32(out, 0);
        u32(out, offset);
        u32(out, static_cast<uint32_t>(data.size()));
        offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
    }
    for (auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        pad4(out);
    }
    return out;
}

// A collection header declaring `declared` faces, all of them `spec`.
inline std::vector<uint8_t> build_collection(const FontSpec& spec, uint32_t declared) {
    using namespace detail;
    std::vector<uint8_t> out = {'t', 't', 'c', 'f'};
    u32(out, 0x00010000);
    u32(out, declared);
    const uint32_t base = 12 + 4 * declared;
    for (uint32_t i = 0; i < declared; ++i) {
        u32(out, base);
    }
    std::vector<uint8_t> font = build_font(spec, base);
    out.insert(out.end(), font.begin(), font.end());
    // Real collections are far larger than their face count suggests; the
    // parser refuses files too small for the faces they declare.
    out.resize(out.size() + 64 * declared, 0);
    return out;
}

// A usable font with a family, a style and glyphs for "a", "b" and " ".
inline FontSpec simple_font(const std::u16string& family, const std::u16string& style = u"") {
    FontSpec spec;
    spec.glyphs.push_back({0, 0, 500, 500, 600});  // 1: a
    spec.glyphs.push_back({0, 0, 500, 700, 600});  // 2: b
    spec.glyphs.push_back({0, 0, 0, 0, 300});      // 3: space
    spec.cmaps.push_back({3, 1, {{'a', 1}, {'b', 2}, {' ', 3}}});
    spec.names.push_back({3, 1, 1, family});
    if (!style.empty()) {
        spec.names.push_back({3, 1, 2, style});
    }
    return spec;
}

// A single font's bytes laid out again with table `tag` last in the file,
// then cut `keep` bytes into that table, as an interrupted download leaves a
// font whose outlines come last: every table before it whole, the directory
// still claiming the table's full length. A `keep` past the table's end cuts
// nothing.
inline std::vector<uint8_t> cut_inside_table(const std::vector<uint8_t>& font, const char* tag,
                                             size_t keep) {
    auto read32 = [&font](size_t at) {
        return uint32_t{font[at]} << 24 | uint32_t{font[at + 1]} << 16 |
               uint32_t{font[at + 2]} << 8 | uint32_t{font[at + 3]};
    };
    const size_t count = size_t{font[4]} << 8 | font[5];
    std::vector<uint8_t> out(font.begin(), font.begin() + static_cast<long>(12 + 16 * count));
    std::vector<size_t> order;  // directory entries, the cut table moved last
    size_t cut = count;
    for (size_t i = 0; i < count; ++i) {
        if (std::equal(tag, tag + 4, font.begin() + static_cast<long>(12 + 16 * i))) {
            cut = i;
        } else {
            order.push_back(i);
        }
    }
    order.push_back(cut);
    for (size_t i : order) {
        if (i == count) {
            continue;
        }
        detail::pad4(out);
        const size_t entry = 12 + 16 * i;
        const uint32_t offset = read32(entry + 8);
        uint32_t length = read32(entry + 12);
        const auto at = static_cast<uint32_t>(out.size());
        for (int b = 0; b < 4; ++b) {
            out[entry + 8 + static_cast<size_t>(b)] = static_cast<uint8_t>(at >> (24 - 8 * b));
        }
        if (i == cut) {
            length = static_cast<uint32_t>(std::min<size_t>(length, keep));
        }
        out.insert(out.end(), font.begin() + offset, font.begin() + offset + length);
    }
    return out;
}

// A fresh folder under the system's temporary one, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-fonts-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pelorin::test_fonts
