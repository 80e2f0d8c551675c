/*
 * Tests for font discovery and naming. Fonts are either built in memory with the test_fonts
 * builder or copied from the DejaVu folder, written under a TempDir, and passed through the
 * scanning functions. Files found by scan_font_folder or font_list_from_folders are parsed by
 * add_font_file_faces into FontEntry values (name, path, face index), which sort_fonts and
 * dedup_fonts_by_name then order and thin. Tests that call font_folders first point HOME at the
 * temporary folder and put the old value back afterwards. Several tests need DejaVu fonts
 * installed at the fixed system path.
 */
#include "src/testo/font_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/app/piattaforma/font_folders.h"
#include "src/testo/tests/font_builder.h"
#include "src/testo/unicode_lower.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test_fonts::build_collection;
using test_fonts::build_font;
using test_fonts::FontSpec;
using test_fonts::simple_font;
using test_fonts::TempDir;
using test_fonts::write_file;

// Fixed system location; every test that copies or reads from it fails if DejaVu is not installed
// there.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu";

// Keeps list order, so one EXPECT_EQ checks both the names and their sequence.
std::vector<std::string> names_of(const std::vector<FontEntry>& list) {
    std::vector<std::string> names;
    for (const FontEntry& e : list) {
        names.push_back(e.name);
    }
    return names;
}

// Parses bytes under the fixed name "x.ttf" with no file on disk, so the result depends only on
// the bytes.
std::vector<FontEntry> faces_of(const std::vector<uint8_t>& bytes) {
    std::vector<FontEntry> list;
    add_font_file_faces("x.ttf", bytes, list);
    return list;
}

// The cases show that mapping is case-sensitive ("bold" stays), unknown words such as "Book" stay,
// "Regular" disappears, and runs of spaces, tabs or a no-break space become one space with the
// ends trimmed.
TEST(ItalianStyle, EnglishWordsBecomeItalianAndSpacesCollapse) {
    const std::pair<std::string, std::string> cases[] = {
        {"Regular", ""},
        {"Bold Italic", "Grassetto Corsivo"},
        {"Light Oblique", "Leggero Inclinato"},
        {"ExtraBold", "ExtraGrassetto"},
        {"SemiBold", "SemiGrassetto"},
        {"Book", "Book"},
        {"bold", "bold"},
        {"Thin Medium Black", "Sottile Medio Nero"},
        {"  Regular   Italic\t", "Corsivo"},
        {"Condensed\u00a0Bold", "Condensed Grassetto"},
    };
    for (const auto& [english, italian] : cases) {
        EXPECT_EQ(italian_style(english), italian) << english;
    }
}

// Only the "secondo" folder is passed for the second tree, so its files are found only if the scan
// descends into "dentro".
TEST(FontScan, DejaVuCopiesAreNamedInItalianSortedAndDeduplicated) {
    TempDir tmp;
    const fs::path first = tmp.path() / "primo";
    const fs::path second = tmp.path() / "secondo" / "dentro";
    fs::create_directories(first);
    fs::create_directories(second);
    fs::copy_file(DEJAVU / "DejaVuSerif-Italic.ttf", first / "serif-italic.ttf");
    fs::copy_file(DEJAVU / "DejaVuSans.ttf", first / "sans.ttf");
    fs::copy_file(DEJAVU / "DejaVuSans-BoldOblique.ttf", first / "sans-bold-oblique.ttf");
    fs::copy_file(DEJAVU / "DejaVuSans-ExtraLight.ttf", first / "sans-extralight.ttf");
    // The same face again, later and with an upper-case extension.
    fs::copy_file(DEJAVU / "DejaVuSans.ttf", second / "SANS.TTF");
    fs::copy_file(DEJAVU / "DejaVuSansMono.ttf", second / "MONO.TTF");
    // A font under the wrong extension is no candidate.
    fs::copy_file(DEJAVU / "DejaVuSerif.ttf", second / "serif.ttx");
    // A file named only ".ttf" is left out as well: no plain "DejaVu Serif" entry appears in the
    // expected list.
    fs::copy_file(DEJAVU / "DejaVuSerif.ttf", second / ".ttf");

    const std::vector<FontEntry> list = font_list_from_folders({first, tmp.path() / "secondo"});
    EXPECT_EQ(names_of(list), (std::vector<std::string>{
                                  "DejaVu Sans Book",
                                  "DejaVu Sans ExtraLeggero",
                                  "DejaVu Sans Grassetto Inclinato",
                                  "DejaVu Sans Mono Book",
                                  "DejaVu Serif Corsivo",
                              }));
    // ASSERT rather than EXPECT, so that list[3] below is never read from a shorter list.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].path, first / "sans.ttf");
    EXPECT_EQ(list[0].index, 0u);
    EXPECT_EQ(list[3].path, second / "MONO.TTF");
}

// Checks that font_folders returns the two system folders followed by the two under HOME, in that
// order, and that ".otf" files are also listed.
TEST(FontScan, FontFoldersComeFromHome) {
    TempDir tmp;
    write_file(tmp.path() / ".fonts" / "a" / "casa.otf", build_font(simple_font(u"Casa Prova")));
    write_file(tmp.path() / ".local" / "share" / "fonts" / "locale.ttf",
               build_font(simple_font(u"Locale Prova", u"Bold")));
    // HOME is restored, or unset if it was absent, straight after the scan, so later tests see the
    // original environment.
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", tmp.path().c_str(), 1);
    const std::vector<fs::path> folders = font_folders();
    const std::vector<FontEntry> list = font_list_from_folders(folders);
    old_home ? ::setenv("HOME", saved.c_str(), 1) : ::unsetenv("HOME");

    EXPECT_EQ(folders,
              (std::vector<fs::path>{"/usr/share/fonts", "/usr/local/share/fonts",
                                     tmp.path() / ".local/share/fonts", tmp.path() / ".fonts"}));
    // Searched for with std::find rather than compared as a whole list, because the system folders
    // may add other fonts; "Bold" must appear as " Grassetto".
    const FontEntry casa{"Casa Prova", tmp.path() / ".fonts" / "a" / "casa.otf", 0};
    const FontEntry locale{"Locale Prova Grassetto",
                           tmp.path() / ".local" / "share" / "fonts" / "locale.ttf", 0};
    EXPECT_NE(std::find(list.begin(), list.end(), casa), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), locale), list.end());
}

// sei.ttf is six folders below the root and sette.ttf seven, so the scan must read the sixth level
// and stop before the seventh.
TEST(FontScan, DeepFoldersAreNotReadAndLinkLoopsEnd) {
    TempDir tmp;
    fs::path six = tmp.path();
    for (const char* level : {"1", "2", "3", "4", "5", "6"}) {
        six /= level;
    }
    write_file(six / "sei.ttf", build_font(simple_font(u"Sei")));
    write_file(six / "7" / "sette.ttf", build_font(simple_font(u"Sette")));
    // Each folder links back to itself twice and to its parent: without
    // remembering folders the walk would branch at every level.
    for (fs::path p = six / "7"; p != tmp.path(); p = p.parent_path()) {
        fs::create_directory_symlink(".", p / "giro");
        fs::create_directory_symlink(".", p / "altro giro");
        fs::create_directory_symlink("..", p / "su");
    }
    // A broken link with a font extension must add nothing and must not stop the scan.
    fs::create_symlink("nowhere.ttf", tmp.path() / "rotto.ttf");

    std::vector<FontEntry> list;
    // Depth 0 counts tmp itself as level zero; the expected list shows "Sei" read and "Sette"
    // skipped.
    scan_font_folder(tmp.path(), 0, list);
    EXPECT_EQ(names_of(list), std::vector<std::string>{"Sei"});
}

// Opening a FIFO with no writer would block, and /dev/zero never ends, so read_font_file has to
// refuse both and return an empty result.
TEST(FontScan, SpecialFilesWithFontNamesAreNotRead) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp.path() / "tubo.ttf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp.path() / "zeri.ttf");
    write_file(tmp.path() / "vero.ttf", build_font(simple_font(u"Vero")));
    EXPECT_FALSE(read_font_file(tmp.path() / "tubo.ttf"));
    EXPECT_FALSE(read_font_file(tmp.path() / "zeri.ttf"));
    std::vector<FontEntry> list;
    scan_font_folder(tmp.path(), 0, list);
    EXPECT_EQ(names_of(list), std::vector<std::string>{"Vero"});
}

// Twenty declared faces give sixteen entries with indices 0 to 15; because build_collection points
// every face at the same font, all are named "Raccolta".
TEST(FontScan, CollectionsListAtMostSixteenFaces) {
    const FontSpec spec = simple_font(u"Raccolta");
    const std::vector<FontEntry> twenty = faces_of(build_collection(spec, 20));
    ASSERT_EQ(twenty.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(twenty[i].index, i);
        EXPECT_EQ(twenty[i].name, "Raccolta");
    }
    EXPECT_EQ(faces_of(build_collection(spec, 2)).size(), 2u);
    // A collection that declares zero faces lists nothing.
    EXPECT_TRUE(faces_of(build_collection(spec, 0)).empty());
    EXPECT_EQ(declared_face_count(build_collection(spec, 20)), 16u);
    EXPECT_EQ(declared_face_count(build_collection(spec, 3)), 3u);
    // A single font, not a collection, counts as one face.
    EXPECT_EQ(declared_face_count(build_font(spec)), 1u);
    // The tag decides, not the extension.
    TempDir tmp;
    write_file(tmp.path() / "uno.ttc", build_font(simple_font(u"Uno")));
    write_file(tmp.path() / "due.ttf", build_collection(simple_font(u"Due"), 2));
    std::vector<FontEntry> list;
    scan_font_folder(tmp.path(), 0, list);
    // With both faces named "Due", the test expects face 0 before face 1 after sorting.
    sort_fonts(list);
    ASSERT_EQ(names_of(list), (std::vector<std::string>{"Due", "Due", "Uno"}));
    EXPECT_EQ(list[1].index, 1u);
}

// Cases show the rules: IDs 16/17 win over 1/2; ID 16 without 17 takes style ID 2; the first ID 1
// but the last ID 16 is used; a bad record is skipped or ends the walk; no family means no entry.
TEST(FontScan, NameRecordsChooseFamilyAndStyle) {
    using test_fonts::NameRecord;
    struct Case {
        const char* what;
        std::vector<NameRecord> names;
        std::optional<std::string> listed;
    };
    const Case cases[] = {
        {"typographic names win",
         {{3, 1, 1, u"Sans Light"},
          {3, 1, 2, u"Regular"},
          {3, 1, 16, u"Sans"},
          {3, 1, 17, u"Light"}},
         "Sans Leggero"},
        {"typographic family with the plain style",
         {{3, 1, 1, u"Sans Light"}, {3, 1, 2, u"Bold"}, {3, 1, 16, u"Sans"}},
         "Sans Grassetto"},
        {"first family, last typographic family",
         {{0, 3, 1, u"Primo"}, {3, 1, 1, u"Secondo"}, {3, 1, 16, u"Terzo"}, {3, 1, 16, u"Quarto"}},
         "Quarto"},
        {"first plain family", {{0, 3, 1, u"Primo"}, {3, 1, 1, u"Secondo"}}, "Primo"},
        {"symbol encoding counts", {{3, 0, 1, u"Simbolo"}}, "Simbolo"},
        {"Mac and other Windows encodings do not count",
         {{1, 0, 1, u"Mac"}, {3, 10, 1, u"Largo"}},
         std::nullopt},
        {"a lone surrogate is skipped",
         {{3, 1, 1, std::u16string(1, char16_t(0xD800))}, {3, 1, 1, u"Buono"}},
         "Buono"},
        {"the walk stops at a platform above 4",
         {{5, 1, 1, u"Strano"}, {3, 1, 1, u"Dopo"}},
         std::nullopt},
        {"the walk stops at a string outside the storage",
         {{3, 1, 1, u"Fuori", 1000}, {3, 1, 1, u"Dopo"}},
         std::nullopt},
        {"no family", {{3, 1, 2, u"Bold"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts from simple_font but replaces every name record, so only the case's own records
        // are present.
        FontSpec spec = simple_font(u"");
        spec.names = c.names;
        const std::vector<FontEntry> list = faces_of(build_font(spec));
        if (c.listed) {
            ASSERT_EQ(list.size(), 1u) << c.what;
            EXPECT_EQ(list[0].name, *c.listed) << c.what;
        } else {
            EXPECT_TRUE(list.empty()) << c.what;
        }
    }
}

// A face is listed only if a Unicode map, (3,1) or (0,3), maps 'a'; a symbol map holding 'a' does
// not count, while a later Unicode map may supply it.
TEST(FontScan, OnlyUnicodeMapsWithTheLetterACount) {
    using test_fonts::CmapTable;
    struct Case {
        const char* what;
        std::vector<CmapTable> cmaps;
        bool listed;
    };
    const Case cases[] = {
        {"Windows Unicode", {{3, 1, {{'a', 1}}}}, true},
        {"Unicode platform", {{0, 3, {{'a', 1}}}}, true},
        {"symbol font", {{3, 0, {{0xF061, 1}}}}, false},
        {"symbol map holding a", {{3, 0, {{'a', 1}}}}, false},
        {"Mac Roman", {{1, 0, {{'a', 1}}}}, false},
        {"Unicode without a", {{3, 1, {{'b', 2}}}}, false},
        {"second Unicode map has a",
         {{3, 0, {{'a', 1}}}, {3, 1, {{'b', 2}}}, {0, 3, {{'a', 1}}}},
         true},
        {"no map at all", {}, false},
    };
    for (const Case& c : cases) {
        FontSpec spec = simple_font(u"Mappa");
        spec.cmaps = c.cmaps;
        EXPECT_EQ(faces_of(build_font(spec)).size(), c.listed ? 1u : 0u) << c.what;
    }
}

// Cuts both a built font and a real one at small fixed sizes and at fractions of their length;
// each cut may yield at most one face and must not crash.
TEST(FontScan, DamagedFilesAddNothingAndDoNotCrash) {
    const std::vector<uint8_t> good = build_font(simple_font(u"Intero"));
    ASSERT_EQ(faces_of(good).size(), 1u);
    std::vector<uint8_t> sans;
    {
        auto bytes = read_font_file(DEJAVU / "DejaVuSans.ttf");
        ASSERT_TRUE(bytes);
        sans = *bytes;
    }
    const std::vector<uint8_t>* fonts[] = {&good, &sans};
    for (const std::vector<uint8_t>* font : fonts) {
        const size_t size = font->size();
        for (size_t length : {size_t{0}, size_t{4}, size_t{12}, size_t{40}, size_t{200}, size / 3,
                              size / 2, size - 1}) {
            std::vector<uint8_t> cut(font->begin(), font->begin() + static_cast<long>(length));
            EXPECT_LE(faces_of(cut).size(), 1u) << length;
        }
    }
    // A collection whose directory points far beyond the file.
    std::vector<uint8_t> wild = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3};
    for (int i = 0; i < 3; ++i) {
        wild.insert(wild.end(), {0x7F, 0xFF, 0xFF, 0xF0});
    }
    EXPECT_TRUE(faces_of(wild).empty());
    // Table lengths blown up to the maximum.
    std::vector<uint8_t> huge = good;
    // Table count sits big-endian at bytes 4 and 5; each 16-byte directory entry follows the
    // 12-byte header, with its length at entry + 12.
    const uint16_t tables = static_cast<uint16_t>((huge[4] << 8) | huge[5]);
    for (size_t t = 0; t < tables; ++t) {
        const size_t at = 12 + 16 * t + 12;
        huge[at] = huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xFF;
    }
    EXPECT_TRUE(faces_of(huge).empty());
}

// Ties keep input order: "b"(1), "B"(3) and "b"(6) compare equal once lower-cased and stay in that
// order.
TEST(FontOrder, SortedByLowerCaseNamesStablyThenDeduplicated) {
    auto entry = [](std::string name, uint32_t index) {
        return FontEntry{std::move(name), "f.ttf", index};
    };
    std::vector<FontEntry> list = {
        entry("Sans Mono", 0), entry("b", 1), entry("\xc3\x89", 2), entry("B", 3), entry("Sans", 4),
        entry("e", 5),         entry("b", 6), entry("\xc4\xb0", 7), entry("i", 8)};
    sort_fonts(list);
    // "İ" lower-cases to "i" and a combining dot, so it follows plain "i";
    // "É" becomes "é", whose code comes after every ASCII letter.
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"b", "B", "b", "e", "i", "\xc4\xb0", "Sans",
                                                        "Sans Mono", "\xc3\x89"}));
    EXPECT_EQ(list[0].index, 1u);
    EXPECT_EQ(list[2].index, 6u);
    // Nothing is removed, since no two neighbours share the exact same name; "b" and "B" differ.
    dedup_fonts_by_name(list);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"b", "B", "b", "e", "i", "\xc4\xb0", "Sans",
                                                        "Sans Mono", "\xc3\x89"}));
    // After sorting, A0 A1 a2 A3 keep their order; dedup drops A1 as the exact twin of its
    // neighbour, leaving A a A with index 0 first.
    std::vector<FontEntry> twins = {entry("A", 0), entry("A", 1), entry("a", 2), entry("A", 3)};
    sort_fonts(twins);
    dedup_fonts_by_name(twins);
    ASSERT_EQ(names_of(twins), (std::vector<std::string>{"A", "a", "A"}));
    EXPECT_EQ(twins[0].index, 0u);
}

// Covers two-, three- and four-byte UTF-8, a letter that lower-cases to two code points, and text
// that has no case and stays unchanged.
TEST(FontOrder, LowerCaseCoversMoreThanAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"DejaVu Sans", "dejavu sans"},
        {"\xc3\x89"
         "COLE \xc3\x98"
         "RE",
         "\xc3\xa9"
         "cole \xc3\xb8"
         "re"},                                                    // ÉCOLE ØRE
        {"\xce\x91\xce\x92\xce\x93", "\xce\xb1\xce\xb2\xce\xb3"},  // ΑΒΓ
        {"\xd0\x96\xd0\xb8\xd0\x9b", "\xd0\xb6\xd0\xb8\xd0\xbb"},  // ЖиЛ
        {"\xc4\x80\xc4\x81\xc4\x82", "\xc4\x81\xc4\x81\xc4\x83"},  // ĀāĂ
        {"\xc4\xb0", "i\xcc\x87"},                                 // İ
        {"\xef\xbc\xa1", "\xef\xbd\x81"},                          // fullwidth A
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                  // Deseret
        {"1 + \xe2\x82\xac", "1 + \xe2\x82\xac"},
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(lower_case_text(text), lower) << text;
    }
}

TEST(FontSlot, TheScanFillsTheSlotOnce) {
    TempDir tmp;
    write_file(tmp.path() / ".fonts" / "solo.ttf", build_font(simple_font(u"Solo Prova")));
    // An empty slot reads back as nothing until a scan has filled it.
    auto slot = std::make_shared<FontListSlot>();
    EXPECT_FALSE(read_font_list(*slot));

    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", tmp.path().c_str(), 1);
    font_scan_job(slot, font_folders());
    old_home ? ::setenv("HOME", saved.c_str(), 1) : ::unsetenv("HOME");

    // The job holds no reference to the slot once it returns.
    EXPECT_EQ(slot.use_count(), 1);
    const auto list = read_font_list(*slot);
    ASSERT_TRUE(list);
    const std::vector<std::string> names = names_of(*list);
    EXPECT_NE(std::find(names.begin(), names.end(), "Solo Prova"), names.end());
    // Copies out, never moves out.
    EXPECT_EQ(read_font_list(*slot), list);
}

// Faces load only at an index the file actually has; index 2 of a two-face collection, index 1 of
// a single font, a missing path and a folder all fail.
TEST(LoadFontFace, ReadsTheFaceOrNothing) {
    TempDir tmp;
    write_file(tmp.path() / "c.ttc", build_collection(simple_font(u"C"), 2));
    EXPECT_TRUE(load_font_face({"DejaVu Sans", DEJAVU / "DejaVuSans.ttf", 0}));
    EXPECT_TRUE(load_font_face({"C", tmp.path() / "c.ttc", 1}));
    EXPECT_FALSE(load_font_face({"C", tmp.path() / "c.ttc", 2}));
    EXPECT_FALSE(load_font_face({"DejaVu Sans", DEJAVU / "DejaVuSans.ttf", 1}));
    EXPECT_FALSE(load_font_face({"x", tmp.path() / "assente.ttf", 0}));
    EXPECT_FALSE(load_font_face({"x", tmp.path(), 0}));
}

}  // namespace
}  // namespace pelorin
