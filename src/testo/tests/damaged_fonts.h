#pragma once

// The window's real fonts and damaged copies of them, for the tests of the
// font check and of the atlas built from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/app/piattaforma/window_system.h"
#include "src/base/file_system.h"
#include "src/base/path_text.h"

namespace pelorin::test_fonts {

using Bytes = std::vector<uint8_t>;

inline const char* const WINDOW_FONTS[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                           "DejaVuSansMono.ttf"};

// A font the program reads, as the system has it; empty (and a failure)
// when it is not there.
inline Bytes real_font(const std::string& name) {
    std::optional<Bytes> bytes =
        read_file_bytes(window_font_folder() / path_from_text(name), 64u << 20);
    EXPECT_TRUE(bytes.has_value()) << name << " missing from " << window_font_folder();
    return bytes.value_or(Bytes{});
}

inline Bytes cut(const Bytes& bytes, size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}

inline Bytes noise(size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(gen());
    }
    return out;
}

inline uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
inline uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
inline void set_be16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void set_be32(Bytes& b, size_t at, uint32_t v) {
    set_be16(b, at, v >> 16);
    set_be16(b, at + 2, v & 0xFFFF);
}

// Where the directory entry of table `tag` starts; 0 when there is none.
inline size_t table_entry(const Bytes& bytes, const char* tag) {
    const size_t count = size_t(bytes[4]) << 8 | bytes[5];
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 12 + 16 * i;
        if (std::memcmp(bytes.data() + entry, tag, 4) == 0) {
            return entry;
        }
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
}
inline size_t table_offset(const Bytes& bytes, const char* tag) {
    return be32(bytes.data() + table_entry(bytes, tag) + 8);
}
inline size_t table_length(const Bytes& bytes, const char* tag) {
    return be32(bytes.data() + table_entry(bytes, tag) + 12);
}

// Where the table that ends last ends: the file may hold padding beyond.
inline size_t tables_end(const Bytes& bytes) {
    const size_t count = size_t(bytes[4]) << 8 | bytes[5];
    size_t end = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.data() + 12 + 16 * i;
        end = std::max<size_t>(end, size_t(be32(entry + 8)) + be32(entry + 12));
    }
    return end;
}

// The file with table `tag` listed under another name.
inline Bytes renamed_table(Bytes bytes, const char* tag) {
    bytes[table_entry(bytes, tag)] = 'x';
    return bytes;
}

// The sum of the big-endian words from `at` on, the last one padded with
// zeros.
inline uint32_t word_sum(const Bytes& bytes, size_t at, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint8_t word[4] = {};
        std::memcpy(word, bytes.data() + at + i, std::min<size_t>(4, length - i));
        sum += be32(word);
    }
    return sum;
}

// The file with every table's checksum made right again, and the font
// header's whole-file adjustment too, so that a damage meets the checks
// behind the sums.
inline Bytes mend_sums(Bytes bytes) {
    const size_t count = size_t(bytes[4]) << 8 | bytes[5];
    size_t head = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 12 + 16 * i;
        const size_t offset = be32(bytes.data() + entry + 8);
        uint32_t sum = word_sum(bytes, offset, be32(bytes.data() + entry + 12));
        if (std::memcmp(bytes.data() + entry, "head", 4) == 0) {
            head = offset;
            sum -= be32(bytes.data() + offset + 8);  // the whole file's adjustment
        }
        set_be32(bytes, entry + 4, sum);
    }
    if (head != 0) {
        set_be32(bytes, head + 8, 0);
        set_be32(bytes, head + 8, 0xB1B0AFBA - word_sum(bytes, 0, bytes.size()));
    }
    return bytes;
}

// Where the character map the atlas reads starts: the Unicode one for the
// whole range, platform 3 encoding 10.
inline size_t full_map(const Bytes& bytes) {
    const size_t cmap = table_offset(bytes, "cmap");
    for (size_t i = 0; i < be16(bytes.data() + cmap + 2); ++i) {
        const uint8_t* record = bytes.data() + cmap + 4 + 8 * i;
        if (be16(record) == 3 && be16(record + 2) == 10) {
            return cmap + be32(record + 4);
        }
    }
    ADD_FAILURE() << "no (3,10) map";
    return 0;
}

struct Damage {
    const char* name;
    Bytes (*make)(const Bytes& whole);
};

// The disk block that starts 64 KiB into the outlines made random.
inline Bytes random_block_in_outlines(const Bytes& b) {
    Bytes out = b;
    const size_t block = (table_offset(b, "glyf") + (64u << 10)) / 4096 * 4096;
    const Bytes random = noise(4096, 11);
    std::copy(random.begin(), random.end(), out.begin() + block);
    return out;
}

// Damages inside a font of the right size and shape, as a bad disk block or
// a flipped bit leaves them; each was seen to stop the program or blank its
// texts when the atlas took the file.
inline const Damage INSIDE_DAMAGES[] = {
    {"4 KiB of random bytes in the outlines", random_block_in_outlines},
    {"the map's format 12 changed to 1",
     [](const Bytes& b) {
         Bytes out = b;
         out[full_map(b) + 1] = 0x01;
         return out;
     }},
    {"the map's group count set to 0xFFFF",
     [](const Bytes& b) {
         Bytes out = b;
         set_be32(out, full_map(b) + 12, 0xFFFF);
         return out;
     }},
    {"horizontal header zeroed",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t at = table_offset(b, "hhea");
         std::fill(out.begin() + at, out.begin() + at + table_length(b, "hhea"), 0);
         return out;
     }},
    {"the places of the horizontal header and the font header swapped",
     [](const Bytes& b) {
         Bytes out = b;
         set_be32(out, table_entry(b, "hhea") + 8, uint32_t(table_offset(b, "head")));
         set_be32(out, table_entry(b, "head") + 8, uint32_t(table_offset(b, "hhea")));
         return out;
     }},
};

// The directory entry of the table that ends last.
inline size_t last_entry(const Bytes& b) {
    const size_t count = be16(b.data() + 4);
    size_t last = 12;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 12 + 16 * i;
        if (be32(b.data() + entry + 8) + be32(b.data() + entry + 12) >
            be32(b.data() + last + 8) + be32(b.data() + last + 12)) {
            last = entry;
        }
    }
    return last;
}

// The (3,10) record's place in the map's list.
inline size_t full_map_record(const Bytes& b) {
    const size_t cmap = table_offset(b, "cmap");
    for (size_t i = 0; i < be16(b.data() + cmap + 2); ++i) {
        const size_t record = cmap + 4 + 8 * i;
        if (be16(b.data() + record) == 3 && be16(b.data() + record + 2) == 10) {
            return record;
        }
    }
    ADD_FAILURE() << "no (3,10) map";
    return 0;
}

// The (3,10) record pointed at the (3,1) map, format 4, which the atlas then
// reads; `segments_added` more segments are claimed than it has.
inline Bytes reading_the_format_4_map(const Bytes& b, uint32_t segments_added) {
    Bytes out = b;
    const size_t cmap = table_offset(b, "cmap");
    uint32_t format_4 = 0;
    for (size_t i = 0; i < be16(b.data() + cmap + 2); ++i) {
        const uint8_t* record = b.data() + cmap + 4 + 8 * i;
        if (be16(record) == 3 && be16(record + 2) == 1) {
            format_4 = be32(record + 4);
        }
    }
    EXPECT_EQ(be16(b.data() + cmap + format_4), 4u);
    set_be32(out, full_map_record(b) + 4, format_4);
    const size_t seg_count_x2 = cmap + format_4 + 6;
    set_be16(out, seg_count_x2, be16(b.data() + seg_count_x2) + 2 * segments_added);
    return mend_sums(out);
}

// The last group of the (3,10) map moved to end at glyph `last_glyph`.
inline Bytes last_group_ending_at(const Bytes& b, uint32_t last_glyph) {
    Bytes out = b;
    const size_t map = full_map(b);
    const size_t group = map + 16 + 12 * (be32(b.data() + map + 12) - 1);
    const uint32_t span = be32(b.data() + group + 4) - be32(b.data() + group);
    set_be32(out, group + 8, last_glyph - span);
    return mend_sums(out);
}

inline uint32_t glyph_count(const Bytes& b) {
    return be16(b.data() + table_offset(b, "maxp") + 4);
}

// The ends of the tables, the counts that size them and the values the atlas
// divides by or picks its reading with, each one step either side of where a
// read would leave its table. Rows marked "sums mended" have their tables'
// checksums made right again, so that the check behind the sums is met.
struct Limit {
    const char* name;
    Bytes (*make)(const Bytes& whole);
    bool taken;
};

// The ends of the tables, the counts that size them and the values the atlas
// divides by or picks its reading with, each one step either side of where a
// read would leave its table. Rows marked "sums mended" have their tables'
// checksums made right again, so that the check behind the sums is met.
inline const Limit LIMITS[] = {
    {"the last table ending at the file's end",
     [](const Bytes& b) { return cut(b, tables_end(b)); }, true},
    {"the last table one byte past the file's end",
     [](const Bytes& b) {
         Bytes out = cut(b, tables_end(b));
         const size_t length = last_entry(b) + 12;
         set_be32(out, length, be32(b.data() + length) + 1);
         return out;
     },
     false},
    {"a table whose end passes 4 GiB, to 16 bytes on",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t entry = table_entry(b, "glyf");
         set_be32(out, entry + 12, uint32_t(-uint64_t(table_offset(b, "glyf")) + 16));
         return out;
     },
     false},
    {"one table more listed than there are",
     [](const Bytes& b) {
         Bytes out = b;
         set_be16(out, 4, be16(b.data() + 4) + 1);
         return out;
     },
     false},
    {"one long metric more than the metrics hold, sums mended",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t count = table_offset(b, "hhea") + 34;
         set_be16(out, count, be16(b.data() + count) + 1);
         return mend_sums(out);
     },
     false},
    {"one glyph more than the glyph locations hold, sums mended",
     [](const Bytes& b) {
         Bytes out = b;
         set_be16(out, table_offset(b, "maxp") + 4, glyph_count(b) + 1);
         return mend_sums(out);
     },
     false},
    {"one group more than the map holds, sums mended",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t count = full_map(b) + 12;
         set_be32(out, count, be32(b.data() + count) + 1);
         return mend_sums(out);
     },
     false},
    {"the map's own length one byte short of its groups, sums mended",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t map = full_map(b);
         set_be32(out, map + 4, 16 + 12 * be32(b.data() + map + 12) - 1);
         return mend_sums(out);
     },
     false},
    {"the map's last group ending at the last glyph, sums mended",
     [](const Bytes& b) { return last_group_ending_at(b, glyph_count(b) - 1); }, true},
    {"the map's last group ending one past the last glyph, sums mended",
     [](const Bytes& b) { return last_group_ending_at(b, glyph_count(b)); }, false},
    {"the atlas reading the format 4 map, sums mended",
     [](const Bytes& b) { return reading_the_format_4_map(b, 0); }, true},
    {"the format 4 map with one segment more, sums mended",
     [](const Bytes& b) { return reading_the_format_4_map(b, 1); }, false},
    {"the format 4 map's search range doubled, sums mended",
     [](const Bytes& b) {
         Bytes out = reading_the_format_4_map(b, 0);
         const size_t search_range = full_map(out) + 8;
         set_be16(out, search_range, 2 * be16(out.data() + search_range));
         return mend_sums(out);
     },
     false},
    {"ascent equal to descent, sums mended",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t hhea = table_offset(b, "hhea");
         set_be16(out, hhea + 6, be16(b.data() + hhea + 4));
         return mend_sums(out);
     },
     false},
    {"glyph locations in an unknown format, sums mended",
     [](const Bytes& b) {
         Bytes out = b;
         set_be16(out, table_offset(b, "head") + 50, 2);
         return mend_sums(out);
     },
     false},
};

// DejaVu has long glyph offsets: where the place of glyph `g` is listed.
inline size_t location_entry(const Bytes& b, uint32_t g) {
    return table_offset(b, "loca") + 4 * size_t(g);
}

// The glyph the (3,10) map gives `code`; 0 for none.
inline uint32_t glyph_for(const Bytes& b, uint32_t code) {
    const size_t map = full_map(b);
    for (size_t g = 0; g < be32(b.data() + map + 12); ++g) {
        const uint8_t* group = b.data() + map + 16 + 12 * g;
        if (be32(group) <= code && code <= be32(group + 4)) {
            return be32(group + 8) + code - be32(group);
        }
    }
    ADD_FAILURE() << "no glyph for U+" << std::hex << code;
    return 0;
}

// Where glyph `g`'s outline starts, and the length of code `c`'s.
inline size_t glyph_at(const Bytes& b, uint32_t g) {
    return table_offset(b, "glyf") + be32(b.data() + location_entry(b, g));
}
inline uint32_t glyph_size(const Bytes& b, uint32_t c) {
    const size_t entry = location_entry(b, glyph_for(b, c));
    return be32(b.data() + entry + 4) - be32(b.data() + entry);
}

// Where the last part of composite glyph `g` starts.
inline size_t last_part(const Bytes& b, uint32_t g) {
    size_t at = glyph_at(b, g) + 10;
    for (uint32_t flags = be16(b.data() + at); flags & 32; flags = be16(b.data() + at)) {
        at += 4 + (flags & 1 ? 4 : 2) + (flags & 8 ? 2 : flags & 64 ? 4 : flags & 128 ? 8 : 0);
    }
    return at;
}

// Where the fields of the format 4 map's segment `i` are.
struct Segments {
    size_t map, count;

    size_t end(size_t i) const { return map + 14 + 2 * i; }
    size_t start(size_t i) const { return map + 16 + 2 * count + 2 * i; }
    size_t delta(size_t i) const { return map + 16 + 4 * count + 2 * i; }
    size_t range(size_t i) const { return map + 16 + 6 * count + 2 * i; }
};

// The atlas reading the format 4 map, which `change` then damages; sums
// mended.
inline Bytes changed_format_4(const Bytes& b, void (*change)(Bytes& out, const Segments& s)) {
    Bytes out = reading_the_format_4_map(b, 0);
    const size_t map = full_map(out);
    change(out, {map, be16(out.data() + map + 6) / 2u});
    return mend_sums(out);
}

inline void swap_be16(Bytes& b, size_t x, size_t y) {
    const uint32_t v = be16(b.data() + x);
    set_be16(b, x, be16(b.data() + y));
    set_be16(b, y, v);
}

// Where group `i` of the (3,10) map starts.
inline size_t group_at(const Bytes& b, size_t i) {
    return full_map(b) + 16 + 12 * i;
}

// Every glyph there and measured, none with an outline; sums mended.
inline Bytes outlines_zeroed(const Bytes& b) {
    Bytes out = b;
    const size_t at = table_offset(b, "glyf");
    std::fill(out.begin() + at, out.begin() + at + table_length(b, "glyf"), 0);
    return mend_sums(out);
}

// Damages inside a font, its sums mended so that each meets the check behind
// them: the one that keeps the atlas from reading past a table, stopping the
// program or drawing the texts blank.
inline const Damage MENDED_DAMAGES[] = {
    {"glyph locations out of order",
     [](const Bytes& b) {
         // The last two glyphs' places swapped: one of them ends before it starts.
         Bytes out = b;
         const size_t last = location_entry(b, glyph_count(b) - 1);
         set_be32(out, last, be32(b.data() + last - 4));
         set_be32(out, last - 4, be32(b.data() + last));
         return mend_sums(out);
     }},
    {"a glyph placed past its table",
     [](const Bytes& b) {
         Bytes out = b;
         set_be32(out, location_entry(b, glyph_count(b)), uint32_t(table_length(b, "glyf")) + 4);
         return mend_sums(out);
     }},
    {"a glyph shorter than its header",
     [](const Bytes& b) {
         // The last but one made its own last 8 bytes, no contours: the atlas
         // still reads a box there.
         Bytes out = b;
         const size_t entry = location_entry(b, glyph_count(b) - 2);
         set_be32(out, entry, be32(b.data() + entry + 4) - 8);
         set_be16(out, glyph_at(out, glyph_count(b) - 2), 0);
         return mend_sums(out);
     }},
    {"glyph outlines zeroed", outlines_zeroed},
    {"4 KiB of random bytes in the outlines",
     [](const Bytes& b) { return mend_sums(random_block_in_outlines(b)); }},
    {"a glyph's points past its end",
     [](const Bytes& b) {
         // "B", a simple outline: its instructions made as long as it is.
         Bytes out = b;
         const size_t at = glyph_at(b, glyph_for(b, 'B'));
         const size_t instructions = at + 10 + 2 * be16(b.data() + at);
         set_be16(out, instructions, be16(b.data() + instructions) + glyph_size(b, 'B'));
         return mend_sums(out);
     }},
    {"a glyph's part placed by matching points",
     [](const Bytes& b) {
         // "á", made of "a" and an accent: its first part's offsets flag cleared.
         Bytes out = b;
         const size_t flags = glyph_at(b, glyph_for(b, 0xE1)) + 10;
         set_be16(out, flags, be16(b.data() + flags) & ~2u);
         return mend_sums(out);
     }},
    {"a glyph's parts past its end",
     [](const Bytes& b) {
         // "ć", whose parts fill it: its last part saying more follow.
         Bytes out = b;
         const size_t last = last_part(b, glyph_for(b, 0x107));
         set_be16(out, last, be16(b.data() + last) | 32);
         return mend_sums(out);
     }},
    {"a glyph made a part of itself",
     [](const Bytes& b) {
         Bytes out = b;
         const uint32_t g = glyph_for(b, 0xE1);
         set_be16(out, glyph_at(b, g) + 12, g);
         return mend_sums(out);
     }},
    {"the last sample letter's outline emptied",
     [](const Bytes& b) {
         // "–": its place and the next glyph's made one.
         Bytes out = b;
         const size_t entry = location_entry(b, glyph_for(b, 0x2013));
         set_be32(out, entry + 4, be32(b.data() + entry));
         return mend_sums(out);
     }},
    {"the font header's magic number changed",
     [](const Bytes& b) {
         Bytes out = b;
         set_be32(out, table_offset(b, "head") + 12, 0x5F0F3CF4);
         return mend_sums(out);
     }},
    {"no long metrics",
     [](const Bytes& b) {
         Bytes out = b;
         set_be16(out, table_offset(b, "hhea") + 34, 0);
         return mend_sums(out);
     }},
    {"a character map record past its table",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t record = table_offset(b, "cmap") + 4;
         set_be32(out, record + 4, uint32_t(table_length(b, "cmap")));
         return mend_sums(out);
     }},
    {"no Unicode character map",
     [](const Bytes& b) {
         // Platform 0 made 2 (ISO), encodings 1 and 10 of platform 3 made 0 (symbol).
         Bytes out = b;
         const size_t cmap = table_offset(b, "cmap");
         for (size_t i = 0; i < be16(b.data() + cmap + 2); ++i) {
             const size_t record = cmap + 4 + 8 * i;
             if (be16(b.data() + record) == 0) {
                 set_be16(out, record, 2);
             } else if (be16(b.data() + record) == 3) {
                 set_be16(out, record + 2, 0);
             }
         }
         return mend_sums(out);
     }},
    {"the map's groups out of order",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t first = group_at(b, 0), second = group_at(b, 1);
         std::copy(b.begin() + first, b.begin() + first + 12, out.begin() + second);
         std::copy(b.begin() + second, b.begin() + second + 12, out.begin() + first);
         return mend_sums(out);
     }},
    {"the map's last group ending before its start",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t last = group_at(b, be32(b.data() + full_map(b) + 12) - 1);
         set_be32(out, last + 4, be32(b.data() + last) - 1);
         return mend_sums(out);
     }},
    {"the format 4 map's last segment ending before U+FFFF",
     [](const Bytes& b) {
         return changed_format_4(b, [](Bytes& out, const Segments& s) {
             // U+FFFE alone, still to glyph 0.
             set_be16(out, s.end(s.count - 1), 0xFFFE);
             set_be16(out, s.start(s.count - 1), 0xFFFE);
             set_be16(out, s.delta(s.count - 1), 2);
         });
     }},
    {"the format 4 map's segments out of order",
     [](const Bytes& b) {
         return changed_format_4(b, [](Bytes& out, const Segments& s) {
             // U+0000 and U+0020–U+007E, both by delta alone.
             swap_be16(out, s.end(0), s.end(1));
             swap_be16(out, s.start(0), s.start(1));
             swap_be16(out, s.delta(0), s.delta(1));
         });
     }},
    {"a format 4 segment starting after its end",
     [](const Bytes& b) {
         return changed_format_4(
             b, [](Bytes& out, const Segments& s) { set_be16(out, s.start(0), 1); });
     }},
    {"a format 4 segment giving a glyph past the last",
     [](const Bytes& b) {
         return changed_format_4(
             b, [](Bytes& out, const Segments& s) { set_be16(out, s.delta(0), glyph_count(out)); });
     }},
    {"a format 4 segment's glyph list past the map",
     [](const Bytes& b) {
         return changed_format_4(
             b, [](Bytes& out, const Segments& s) { set_be16(out, s.range(s.count - 2), 0xFFFE); });
     }},
    {"the format 4 map's segment count odd",
     [](const Bytes& b) {
         return changed_format_4(
             b, [](Bytes& out, const Segments& s) { set_be16(out, s.map + 6, 2 * s.count + 1); });
     }},
    {"the format 4 map's own length past its table",
     [](const Bytes& b) {
         return changed_format_4(b, [](Bytes& out, const Segments& s) {
             const size_t cmap = table_offset(out, "cmap");
             set_be16(out, s.map + 2, cmap + table_length(out, "cmap") - s.map + 1);
         });
     }},
};

}  // namespace pelorin::test_fonts
