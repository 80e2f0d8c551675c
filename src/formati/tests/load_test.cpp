// The loader's checks before a file is read, and the reduced loading that
// thumbnails use.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/formati/formati.h"
#include "src/formati/tests/lying_headers.h"
#include "src/formati/tests/test_files.h"

namespace pelorin {
namespace {

using testing::ScratchFolder;

// A GIF of 35 bytes whose screen is w × h pixels (23000 × 23000 unless
// told), with one pixel drawn.
std::vector<uint8_t> huge_screen_gif(uint16_t w = 23000, uint16_t h = 23000) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x80, 0, 0});
    b.insert(b.end(), {0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    b.insert(b.end(), {0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return b;
}

// A file larger than the loader's cap is refused before it is read: a
// sparse file costs nothing on disk, but reading it would take gigabytes.
TEST(LoadBeforeReading, FilesLargerThanTheCapAreRefusedUnread) {
    ScratchFolder dir;
    fs::path big = dir / "enorme.png";
    SaveOptions png;
    std::vector<uint8_t> bytes = encode_image(RgbaImage::filled(2, 2), png).value();
    testing::write_bytes(big, bytes);
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(DECODE_LIMIT) + 1), 0);
    Result<RgbaImage> r = load_image_file(big);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "enorme.png: non è un'immagine che so aprire – il file supera il limite di memoria");

    // The same with the smaller cap of a thumbnail.
    testing::write_bytes(dir / "piccola.png", bytes);
    ASSERT_EQ(::truncate((dir / "piccola.png").c_str(), 5000), 0);
    Result<FitPicture> fit = load_image_to_fit(dir / "piccola.png", 96, 4000);
    ASSERT_FALSE(fit.ok());
    EXPECT_EQ(fit.error(), "il file supera il limite di memoria");
}

// The header alone decides when no decoder could take the file: whatever
// follows is never read.
TEST(LoadBeforeReading, HeaderDecidesWhetherTheFileIsRead) {
    SaveOptions png;
    std::vector<uint8_t> real = encode_image(RgbaImage::filled(2, 2), png).value();
    const std::string text = "questo non è un'immagine, solo testo";
    const std::string zeros(64, '\0');
    // The first 64 bytes of real files of the formats without a signature.
    auto real_head = [](const char* ext) {
        SaveOptions options;
        options.extension = ext;
        std::vector<uint8_t> file = encode_image(testing::sample_image(), options).value();
        return std::string(file.begin(), file.begin() + std::min<size_t>(64, file.size()));
    };
    struct Case {
        std::string head;
        const char* name;
        bool refused;
    } cases[] = {
        {std::string(real.begin(), real.begin() + 16), "a.dat", false},  // content decides
        {text, "a.png", true},
        {text, "a.jpg", true},
        {text, "a.gif", true},
        {text, "a.tif", true},
        {text, "a.dat", true},
        {text, "a.tga", true},   // no signature, but a depth of 39 bits
        {text, "a.bmp", false},  // a header that may be right: only the whole file tells
        {zeros, "a.tga", true},
        {zeros, "a.ico", true},
        {zeros, "a.bmp", true},
        {zeros, "a.webp", true},
        {real_head("tga"), "a.tga", false},
        {real_head("ico"), "a.ico", false},
        {real_head("bmp"), "a.bmp", false},
        {real_head("webp"), "a.webp", false},
        {"\xff\xd8\xfe\x00", "a.jpg", false},  // libjpeg reads on past an odd third byte
        {"", "a.png", true},
    };
    for (const Case& c : cases) {
        std::string error = check_image_header(reinterpret_cast<const uint8_t*>(c.head.data()),
                                               c.head.size(), c.name);
        EXPECT_EQ(!error.empty(), c.refused) << c.name << " " << c.head << " " << error;
        if (c.refused && (c.head == text || c.head == zeros) && std::string(c.name) != "a.dat") {
            // The same reason the decoder gives for the whole file.
            std::string whole = c.head + std::string(1000, c.head == text ? 'x' : '\0');
            Result<RgbaImage> decoded = load_image_bytes(
                reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), c.name);
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(error, decoded.error()) << c.name;
        }
    }
}

// The size a header declares, without decoding: every format, and a tiny
// file that declares a huge picture.
TEST(DeclaredSize, ReadFromTheHeaderOfEveryFormat) {
    ScratchFolder dir;
    for (const char* ext : {"png", "jpg", "gif", "tif", "bmp", "webp", "ico", "tga"}) {
        SaveOptions options;
        options.extension = ext;
        fs::path path = dir / (std::string("a.") + ext);
        testing::write_bytes(
            path, encode_image(RgbaImage::filled(37, 23, 1, 2, 3, 255), options).value());
        std::optional<DeclaredSize> size = read_declared_size(path);
        ASSERT_TRUE(size.has_value()) << ext;
        EXPECT_EQ(size->width, 37u) << ext;
        EXPECT_EQ(size->height, 23u) << ext;
    }
    testing::write_bytes(dir / "enorme.gif", huge_screen_gif());
    std::optional<DeclaredSize> bomb = read_declared_size(dir / "enorme.gif");
    ASSERT_TRUE(bomb.has_value());
    EXPECT_EQ(bomb->width, 23000u);
    EXPECT_EQ(bomb->height, 23000u);
    testing::write_bytes(dir / "testo.png", {'c', 'i', 'a', 'o'});
    EXPECT_FALSE(read_declared_size(dir / "testo.png").has_value());
    EXPECT_FALSE(read_declared_size(dir / "manca.png").has_value());
}

// A BigTIFF of width × height, written by libtiff.
std::vector<uint8_t> big_tiff(const fs::path& path, uint32_t width, uint32_t height) {
    TIFF* tif = TIFFOpen(path.c_str(), "w8");
    if (tif == nullptr) {
        return {};
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint8_t> row(width, 77);
    for (uint32_t y = 0; y < height; ++y) {
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return testing::read_bytes(path);
}

// A GIF without a logical screen (0 × 0) whose one 1 × 1 frame sits at
// left, top: the decoder makes the picture as large as the frame reaches.
std::vector<uint8_t> screenless_gif(uint16_t left, uint16_t top) {
    std::vector<uint8_t> b = {'G',  'I', 'F', '8', '9', 'a', 0,   0,   0,  0,
                              0x80, 0,   0,   0,   0,   0,   255, 255, 255};
    b.insert(b.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});  // a comment first
    b.insert(b.end(), {0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), 1,
                       0, 1, 0, 0});
    b.insert(b.end(), {0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return b;
}

struct Liar {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t width;  // what the decoder reads
    uint32_t height;
};

// Files whose headers name a smaller picture somewhere besides the one the
// decoder reads, or that a reader of the header used to give up on.
std::vector<Liar> liars(const ScratchFolder& dir) {
    std::vector<Liar> out;
    out.push_back({"doppio.tif", testing::tiff_with_repeated_size(40, 30), 40, 30});
    out.push_back({"quattro.ico", testing::icon_with_four_entries(40, 30), 40, 30});
    out.push_back({"riga.ico", testing::icon_with_small_line(20, 10), 20, 10});
    out.push_back({"tabelle.jpg", testing::jpeg_with_tables_first(40, 30), 40, 30});
    // Bytes between two segments, which libjpeg skips with a warning.
    std::vector<uint8_t> noisy = testing::jpeg_with_tables_first(40, 30);
    noisy.insert(noisy.begin() + 4 + (long{noisy[4]} << 8) + noisy[5], {0x00, 0x12, 0xFF, 0x00});
    out.push_back({"rumore.jpg", noisy, 40, 30});
    out.push_back({"grande.tif", big_tiff(dir / "scritto.tif", 40, 30), 40, 30});
    out.push_back({"schermo.gif", screenless_gif(3, 2), 4, 3});
    std::vector<uint8_t> cursor = testing::icon_with_four_entries(40, 30);
    cursor[2] = 2;  // a cursor, known by its name only
    out.push_back({"cursore.ico", cursor, 40, 30});
    // Lines of one size: the deeper one, wherever it stands.
    out.push_back({"profonda_prima.ico", testing::icon_with_two_depths(40, 30, true), 40, 30});
    out.push_back({"profonda_dopo.ico", testing::icon_with_two_depths(40, 30, false), 40, 30});
    out.push_back({"dall_alto.bmp", testing::top_down_bmp(40, 30), 40, 30});
    return out;
}

// The size read from the header is the one the decoder makes.
TEST(DeclaredSize, IsWhatTheDecoderReadsThoughTheHeaderSaysMore) {
    ScratchFolder dir;
    for (const Liar& liar : liars(dir)) {
        fs::path path = dir / liar.name;
        testing::write_bytes(path, liar.bytes);
        Result<RgbaImage> image = load_image_file(path);
        ASSERT_TRUE(image.ok()) << liar.name << ": " << image.error();
        EXPECT_EQ(image->width, liar.width) << liar.name;
        EXPECT_EQ(image->height, liar.height) << liar.name;
        std::optional<DeclaredSize> size = read_declared_size(path);
        ASSERT_TRUE(size.has_value()) << liar.name;
        EXPECT_EQ(size->width, liar.width) << liar.name;
        EXPECT_EQ(size->height, liar.height) << liar.name;
    }
}

// Over every file the loader's tests know, the seed corpus and the files
// above: whatever loads is never larger than its header's size, which the
// batch trusts to keep its workers within memory (no size weighs as much as
// the whole budget).
TEST(DeclaredSize, NeverBelowWhatTheLoaderDecodes) {
    ScratchFolder dir;
    std::vector<fs::path> files;
    for (const auto& e :
         fs::directory_iterator(fs::path(PELORIN_SOURCE_DIR) / "fuzz/corpus/load_image")) {
        files.push_back(e.path());
    }
    for (const Liar& liar : liars(dir)) {
        files.push_back(dir / liar.name);
        testing::write_bytes(files.back(), liar.bytes);
    }
    size_t compared = 0;
    for (const fs::path& file : files) {
        Result<RgbaImage> image = load_image_file(file);
        if (!image.ok()) {
            continue;
        }
        std::optional<DeclaredSize> size = read_declared_size(file);
        if (!size) {
            continue;
        }
        ++compared;
        EXPECT_GE(uint64_t{size->width} * size->height, uint64_t{image->width} * image->height)
            << file.filename() << ": " << size->width << " × " << size->height << " declared, "
            << image->width << " × " << image->height << " decoded";
    }
    EXPECT_GE(compared, files.size() - 2) << "nearly every file loads and tells its size";
}

TEST(LoadToFit, JpegIsDecodedAtAReducedScale) {
    ScratchFolder dir;
    SaveOptions jpg;
    jpg.extension = "jpg";
    RgbaImage image = RgbaImage::filled(800, 400, 200, 30, 30, 255);
    ASSERT_TRUE(save_image_file(image, dir / "foto.jpg", jpg).ok());
    Result<FitPicture> fit = load_image_to_fit(dir / "foto.jpg", 96, DECODE_LIMIT);
    ASSERT_TRUE(fit.ok()) << fit.error();
    EXPECT_EQ(fit->width, 800u);
    EXPECT_EQ(fit->height, 400u);
    EXPECT_EQ(fit->image.width, 100u);  // an eighth still covers 96 × 48
    EXPECT_EQ(fit->image.height, 50u);
    // A side that needs more than an eighth gets a larger scale.
    Result<FitPicture> tall = load_image_to_fit(dir / "foto.jpg", 300, DECODE_LIMIT);
    ASSERT_TRUE(tall.ok());
    EXPECT_EQ(tall->image.width, 400u);

    // Other formats come whole.
    ASSERT_TRUE(save_image_file(RgbaImage::filled(300, 10), dir / "b.png", SaveOptions{}).ok());
    Result<FitPicture> png = load_image_to_fit(dir / "b.png", 96, DECODE_LIMIT);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png->image.width, 300u);
    EXPECT_EQ(png->width, 300u);
}

// A tiny file declaring a huge picture is refused at a small limit instead
// of taking gigabytes.
TEST(LoadToFit, DeclaredSizeAboveTheLimitIsRefused) {
    ScratchFolder dir;
    testing::write_bytes(dir / "enorme.gif", huge_screen_gif());
    ASSERT_EQ(huge_screen_gif().size(), 35u);
    Result<FitPicture> fit = load_image_to_fit(dir / "enorme.gif", 96, uint64_t{128} << 20);
    ASSERT_FALSE(fit.ok());
    EXPECT_EQ(fit.error(), "l'immagine supera il limite di memoria");

    // The limit counts bytes, four a pixel: 6000 × 6000 pixels are fewer than
    // 128 MiB but their 144 MB are more, and 5000 × 5000 (100 MB) fit.
    const uint64_t limit = uint64_t{128} << 20;
    testing::write_bytes(dir / "grande.gif", huge_screen_gif(6000, 6000));
    Result<RgbaImage> over = load_image_file(dir / "grande.gif", limit);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(
        over.error(),
        "grande.gif: non è un'immagine che so aprire – l'immagine supera il limite di memoria");
    EXPECT_FALSE(load_image_to_fit(dir / "grande.gif", 96, limit).ok());
    testing::write_bytes(dir / "giusta.gif", huge_screen_gif(5000, 5000));
    EXPECT_TRUE(load_image_file(dir / "giusta.gif", limit).ok());
}

// A refusal for size alone (the file's length, or the picture its header
// declares) is told from any other, so that a thumbnail can tell a sound but
// large picture from a damaged one.
TEST(LoadToFit, TellsARefusalForSizeFromAnyOther) {
    ScratchFolder dir;
    ASSERT_TRUE(save_image_file(RgbaImage::filled(100, 100), dir / "cento.png", SaveOptions{}));
    SaveOptions jpg;
    jpg.extension = "jpg";
    ASSERT_TRUE(save_image_file(RgbaImage::filled(800, 400), dir / "foto.jpg", jpg));
    std::vector<uint8_t> cut = testing::read_bytes(dir / "cento.png");
    cut.resize(cut.size() / 2);
    testing::write_bytes(dir / "tronca.png", cut);
    // Two pixels, and a tail that makes the file longer than their bytes.
    ASSERT_TRUE(save_image_file(RgbaImage::filled(2, 1), dir / "coda.png", SaveOptions{}));
    fs::resize_file(dir / "coda.png", 1000);
    const uint64_t whole = RgbaImage::byte_length(100, 100);
    const struct {
        const char* what;
        const char* name;
        uint64_t limit;
        bool loads;
        bool over_limit;
    } cases[] = {
        {"picture just within the limit", "cento.png", whole, true, false},
        {"picture a byte over the limit", "cento.png", whole - 1, false, true},
        {"file a byte longer than the limit", "coda.png", 999, false, true},
        {"file with a tail within the limit", "coda.png", 1000, true, false},
        // An eighth of the picture fits, which is all a thumbnail decodes.
        {"JPEG larger than the limit", "foto.jpg", RgbaImage::byte_length(800, 400) - 1, true,
         false},
        {"damaged file", "tronca.png", DECODE_LIMIT, false, false},
        {"missing file", "manca.png", DECODE_LIMIT, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool over_limit = !c.over_limit;
        Result<FitPicture> fit = load_image_to_fit(dir / c.name, 96, c.limit, &over_limit);
        EXPECT_EQ(fit.ok(), c.loads);
        EXPECT_EQ(over_limit, c.over_limit);
    }
}

}  // namespace
}  // namespace pelorin
