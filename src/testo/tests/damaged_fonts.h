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

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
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

}  // namespace pelorin::test_fonts
