// Writes the loader's seed corpus: a few tiny files of every format and
// colour layout, made with our encoders and with the codec libraries.

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "src/formati/codecs.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/png_fixture.h"

namespace fs = std::filesystem;
using pelorin::Bytes;
using pelorin::RgbaImage;

namespace {

fs::path out_dir;

// Writes one seed file into out_dir. TGA seeds pass tga_hint, and zero bytes are appended until
// the length is a multiple of 9, because the fuzz target picks its name hint as hints[size % 9]
// and index 0 is "f.tga". For example, 30 bytes gain 6 zeros and become 36, and 36 % 9 == 0
// selects the TGA hint.
void put(const std::string& name, Bytes bytes, bool tga_hint = false) {
    // The fuzz target reads TGA only under its name hint, chosen by length.
    while (tga_hint && bytes.size() % 9 != 0) {
        bytes.push_back(0);
    }
    // The unnamed stream writes the whole buffer and closes the file at the end of this statement.
    std::ofstream(out_dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Builds a w×h RGBA test pattern in which every channel varies with position. alpha == false gives
// fully opaque pixels, so the same pattern serves both opaque and transparent seeds.
RgbaImage picture(uint32_t w, uint32_t h, bool alpha) {
    RgbaImage img = RgbaImage::filled(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            // The casts wrap each value mod 256. For x=2, y=1 this gives R=85, G=60,
            // B=(2^1)*29=87, and A=120 when alpha is set.
            p[0] = static_cast<uint8_t>(x * 37 + y * 11);
            p[1] = static_cast<uint8_t>(y * 53 + 7);
            p[2] = static_cast<uint8_t>((x ^ y) * 29);
            p[3] = alpha ? static_cast<uint8_t>((x + y) * 40) : 255;
        }
    }
    return img;
}

// Writes a PNG straight from raw rows through the fixture writer, so bit depths, colour types and
// interlacing that the project's own encoder may not produce can be reached. rows must hold height
// × stride bytes in the layout the depth and type imply.
bool png_file(const char* path, int w, int h, int depth, int type, int interlace,
              const uint8_t* rows, size_t stride, bool palette) {
    // Four palette entries are enough for 2-bit or 4-bit indices whose values stay in 0..3.
    static const png_color PAL[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // The tRNS chunk covers only the first two palette indices: index 0 is fully transparent,
    // index 1 is half transparent, and the rest stay opaque.
    static const png_byte TRNS[2] = {0, 128};
    pelorin::testing::PngFixture spec{.width = static_cast<uint32_t>(w),
                                      .height = static_cast<uint32_t>(h),
                                      .bit_depth = depth,
                                      .color_type = type,
                                      .interlace = interlace,
                                      .rows = rows,
                                      .row_bytes = stride};
    if (palette) {
        spec.palette = PAL;
        spec.palette_size = 4;
        spec.trns = true;
        spec.trans = TRNS;
        spec.trans_size = 2;
    }
    return pelorin::testing::write_png_fixture(path, spec);
}

// Compresses a synthetic picture with libjpeg. in is the colour space of the rows handed over, and
// stored is the one written to the file, so one call can produce greyscale, CMYK, YCCK or
// progressive JPEGs. The defaults of 12×9 at quality 60 keep seeds tiny.
void jpeg_file(const char* path, J_COLOR_SPACE in, J_COLOR_SPACE stored, bool progressive,
               int w = 12, int h = 9, int quality = 60) {
    FILE* f = std::fopen(path, "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    // Bytes per input pixel follow from the input space: 1 for grey, 4 for CMYK, and 3 otherwise.
    c.input_components = in == JCS_GRAYSCALE ? 1 : in == JCS_CMYK ? 4 : 3;
    c.in_color_space = in;
    // libjpeg derives its defaults from in_color_space, so that field must be set before this
    // call, and the colour space and quality overrides must come after it.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    // The row is sized for the widest case of 4 components. libjpeg reads only the first w ×
    // input_components bytes of it.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); ++i) {
            // Wide images (w > 100) get flat rows that change every 4 scanlines, which keeps the
            // large low-quality seed small. Small images get a gradient; for example, byte 2 of
            // scanline 1 is 2*21 + 17 = 59.
            row[i] =
                static_cast<uint8_t>(w > 100 ? c.next_scanline / 4 : i * 21 + c.next_scanline * 17);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// Writes a TIFF through libtiff with the given sample layout. Tiled files are 20×18 so the 16×16
// tiles spill over both edges, while strip files are 5×3. The orientation tag is written only when
// it differs from the default top-left.
void tiff_file(const char* path, int bits, int spp, int photometric, int planar, bool tiled,
               int compression, int orientation = ORIENTATION_TOPLEFT) {
    TIFF* t = TIFFOpen(path, "w");
    uint32_t w = tiled ? 20 : 5, h = tiled ? 18 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (orientation != ORIENTATION_TOPLEFT) {
        TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    }
    // Marks the fourth RGB sample as associated (premultiplied) alpha, so the loader's alpha path
    // is seeded.
    if (photometric == PHOTOMETRIC_RGB && spp == 4) {
        uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        static uint16_t r[256], g[256], b[256];
        for (int i = 0; i < 256; ++i) {
            // Colour-map entries are 16-bit; multiplying by 257 stretches 0..255 to 0..65535.
            r[i] = static_cast<uint16_t>(i * 257);
            g[i] = static_cast<uint16_t>(i * 100);
            b[i] = static_cast<uint16_t>(65535 - i * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
    }
    int per_plane = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    // Rounds bits up to whole bytes. For example, a 1-bit single-sample row of 5 pixels needs
    // (5+7)/8 = 1 byte, and a 16-bit RGB row needs 5*3*16/8 = 30 bytes.
    size_t row_bytes = (static_cast<size_t>(w) * per_plane * bits + 7) / 8;
    std::vector<uint8_t> buf;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // TIFFTileSize depends on the tile dimensions, so they are set just above. One patterned
        // buffer is reused for every tile.
        buf.assign(static_cast<size_t>(TIFFTileSize(t)), 0);
        for (size_t i = 0; i < buf.size(); ++i) {
            buf[i] = static_cast<uint8_t>(i * 7);
        }
        // With w=20 and h=18 this writes four tiles, at (0,0), (16,0), (0,16) and (16,16).
        for (uint32_t y = 0; y < h; y += 16) {
            for (uint32_t x = 0; x < w; x += 16) {
                TIFFWriteTile(t, buf.data(), x, y, 0, 0);
            }
        }
    } else {
        // In separate planar mode each sample is its own plane: all rows of plane 0 are written
        // first, then plane 1, and so on, with s as the sample index. Contiguous mode has a single
        // pass.
        int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        buf.assign(row_bytes, 0);
        for (int s = 0; s < planes; ++s) {
            for (uint32_t y = 0; y < h; ++y) {
                for (size_t i = 0; i < buf.size(); ++i) {
                    buf[i] = static_cast<uint8_t>(i * 13 + y * 5 + s * 40);
                }
                TIFFWriteScanline(t, buf.data(), y, static_cast<uint16_t>(s));
            }
        }
    }
    TIFFClose(t);
}

// Encodes a two-frame lossless animated WebP on a 6×4 canvas; the second frame carries varying
// alpha. Timestamps are 0 and 100 ms.
Bytes animated_webp() {
    WebPAnimEncoderOptions opts;
    WebPAnimEncoderOptionsInit(&opts);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(6, 4, &opts);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int frame = 0; frame < 2; ++frame) {
        RgbaImage img = picture(6, 4, frame == 1);
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = 6;
        pic.height = 4;
        // The row stride of 24 bytes is 6 pixels × 4 channels.
        WebPPictureImportRGBA(&pic, img.pixels.data(), 24);
        WebPAnimEncoderAdd(enc, &pic, frame * 100, &config);
        WebPPictureFree(&pic);
    }
    // The closing nullptr frame at 200 ms ends the animation and sets how long the last frame
    // lasts.
    WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    // The assembled data is copied out before WebPDataClear releases the library's buffer.
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

// giflib output callback: it appends the n bytes to the Bytes given to EGifOpen as UserData and
// returns n to report a full write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Builds a GIF with a 7×9 screen and a 4-colour global map, holding one interlaced 5×7 image
// placed at (1,1). The frame covers only part of the screen and has no local colour map.
Bytes interlaced_gif() {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &err);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, 7, 9, 2, 0, map);
    EGifPutImageDesc(gif, 1, 1, 5, 7, true, nullptr);
    std::vector<GifPixelType> line(5);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 5; ++x) {
            // (x + y) % 4 keeps every index inside the 4-entry colour map.
            line[x] = static_cast<GifPixelType>((x + y) % 4);
        }
        EGifPutLine(gif, line.data(), 5);
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

// Builds the 14-byte BMP file header and 40-byte info header, plus a colour table of `colours`
// entries; data is the size of the pixel bytes the caller appends. A negative h is passed through
// unchanged, which in BMP marks a top-down image.
Bytes bmp_header(int w, int h, int bits, uint32_t compression, uint32_t colours, size_t data) {
    Bytes out = {'B', 'M'};
    // Pixel data starts after the 54 header bytes and 4 bytes per palette entry. For example, 4
    // colours put it at 70.
    uint32_t offset = 54 + colours * 4;
    pelorin::put_u32le(out, static_cast<uint32_t>(offset + data));
    pelorin::put_u32le(out, 0);
    pelorin::put_u32le(out, offset);
    pelorin::put_u32le(out, 40);
    pelorin::put_u32le(out, static_cast<uint32_t>(w));
    pelorin::put_u32le(out, static_cast<uint32_t>(h));
    pelorin::put_u16le(out, 1);
    pelorin::put_u16le(out, static_cast<uint32_t>(bits));
    pelorin::put_u32le(out, compression);
    pelorin::put_u32le(out, static_cast<uint32_t>(data));
    for (int i = 0; i < 2; ++i) {
        pelorin::put_u32le(out, 0);
    }
    pelorin::put_u32le(out, colours);
    pelorin::put_u32le(out, 0);
    for (uint32_t i = 0; i < colours; ++i) {
        // Palette entries are little-endian BGRX, so i=1 is stored as 80 50 40 00.
        pelorin::put_u32le(out, i * 0x00405080u);
    }
    return out;
}

// Wraps a 3×2 DIB in a one-entry ICO. Depths of 8 bits or fewer get a full colour table, while 24
// and 32 bits get none.
Bytes dib_ico(int bits) {
    int w = 3, h = 2;
    uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    // Rows round up to 4 bytes. For example, 1 bit × 3 pixels gives 4 bytes, and 24 bits × 3
    // pixels gives (72+31)/32*4 = 12 bytes.
    size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    Bytes dib;
    pelorin::put_u32le(dib, 40);
    pelorin::put_u32le(dib, static_cast<uint32_t>(w));
    // An ICO DIB records twice the real height, because the colour image is followed by a 1-bit
    // AND mask of the same size.
    pelorin::put_u32le(dib, static_cast<uint32_t>(h * 2));
    pelorin::put_u16le(dib, 1);
    pelorin::put_u16le(dib, static_cast<uint32_t>(bits));
    for (int i = 0; i < 6; ++i) {
        pelorin::put_u32le(dib, 0);
    }
    for (uint32_t i = 0; i < colours; ++i) {
        pelorin::put_u32le(dib, i * 0x00112233u);
    }
    for (size_t i = 0; i < stride * h; ++i) {
        dib.push_back(static_cast<uint8_t>(i * 37 + 1));
    }
    // The AND mask has one 4-byte row per image row, since 3 pixels at 1 bit fit in one padded
    // row. Only the first row sets a bit.
    for (int y = 0; y < h; ++y) {
        pelorin::put_u32le(dib, y == 0 ? 0x40u : 0u);
    }
    // ICONDIR (reserved, type 1, one image) is followed by the directory entry's width, height,
    // colour count, reserved byte, planes and bit count.
    Bytes ico = {0,
                 0,
                 1,
                 0,
                 1,
                 0,
                 static_cast<uint8_t>(w),
                 static_cast<uint8_t>(h),
                 0,
                 0,
                 1,
                 0,
                 static_cast<uint8_t>(bits),
                 0};
    pelorin::put_u32le(ico, static_cast<uint32_t>(dib.size()));
    // The image data starts at 22, after the 6-byte header and one 16-byte directory entry.
    pelorin::put_u32le(ico, 22);
    ico.insert(ico.end(), dib.begin(), dib.end());
    return ico;
}

}  // namespace

// Expects exactly one argument, the output folder; any other count exits with status 2. Each seed
// is then written in turn.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: make_corpus CARTELLA\n");
        return 2;
    }
    out_dir = argv[1];
    fs::create_directories(out_dir);
    const RgbaImage alpha = picture(5, 4, true);
    const RgbaImage opaque = picture(5, 4, false);

    put("rgba.png", pelorin::encode_png(alpha).value());
    // Pictures stored on their side: an Exif block in each kind of file.
    put("exif5.png", pelorin::testing::png_with_exif(pelorin::encode_png(alpha).value(),
                                                     pelorin::testing::orientation_block(5, true)));
    // At 4 bits per index, a row of 4 pixels fills 2 bytes, matching the stride of 2 passed below.
    uint8_t pal_rows[3][2] = {{0x01, 0x23}, {0x32, 0x10}, {0x00, 0x33}};
    png_file((out_dir / "palette_trns_interlaced.png").c_str(), 4, 3, 4, PNG_COLOR_TYPE_PALETTE,
             PNG_INTERLACE_ADAM7, &pal_rows[0][0], 2, true);
    // 36 bytes fit both uses below: RGB16 at width 2 is 2×3×2 = 12 bytes per row, and grey+alpha16
    // at width 3 is 3×2×2 = 12 bytes per row, over 3 rows each.
    uint8_t deep[3 * 12];
    for (size_t i = 0; i < sizeof deep; ++i) {
        deep[i] = static_cast<uint8_t>(i * 29);
    }
    png_file((out_dir / "rgb16.png").c_str(), 2, 3, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
             deep, 12, false);
    png_file((out_dir / "grey_alpha16.png").c_str(), 3, 3, 16, PNG_COLOR_TYPE_GRAY_ALPHA,
             PNG_INTERLACE_ADAM7, deep, 12, false);
    // A 1-bit row of 8 pixels is exactly one byte.
    uint8_t bits1[3] = {0xA5, 0x5A, 0xFF};
    png_file((out_dir / "grey1.png").c_str(), 8, 3, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
             bits1, 1, false);

    put("rgb.jpg", pelorin::encode_jpeg(opaque, 75, pelorin::Rgb{255, 255, 255}).value());
    put("exif6.jpg", pelorin::testing::jpeg_with_exif(
                         pelorin::encode_jpeg(opaque, 75, pelorin::Rgb{255, 255, 255}).value(),
                         pelorin::testing::orientation_block(6, false)));
    jpeg_file((out_dir / "progressive.jpg").c_str(), JCS_RGB, JCS_YCbCr, true);
    jpeg_file((out_dir / "grey.jpg").c_str(), JCS_GRAYSCALE, JCS_GRAYSCALE, false);
    jpeg_file((out_dir / "cmyk_adobe.jpg").c_str(), JCS_CMYK, JCS_CMYK, false);
    jpeg_file((out_dir / "ycck_adobe.jpg").c_str(), JCS_CMYK, JCS_YCCK, true);

    put("rgba_lzw.tif", pelorin::encode_tiff(alpha).value());
    tiff_file((out_dir / "rgb16.tif").c_str(), 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, false,
              COMPRESSION_NONE);
    tiff_file((out_dir / "palette.tif").c_str(), 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG,
              false, COMPRESSION_PACKBITS);
    tiff_file((out_dir / "grey_white.tif").c_str(), 8, 1, PHOTOMETRIC_MINISWHITE,
              PLANARCONFIG_CONTIG, false, COMPRESSION_NONE);
    tiff_file((out_dir / "assoc_tiled.tif").c_str(), 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG,
              true, COMPRESSION_ADOBE_DEFLATE);
    tiff_file((out_dir / "planar.tif").c_str(), 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, false,
              COMPRESSION_NONE);
    tiff_file((out_dir / "orientation7.tif").c_str(), 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG,
              false, COMPRESSION_NONE, ORIENTATION_RIGHTBOT);
    tiff_file((out_dir / "cmyk.tif").c_str(), 8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG,
              false, COMPRESSION_NONE);
    tiff_file((out_dir / "bilevel.tif").c_str(), 1, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG,
              false, COMPRESSION_CCITTFAX3);

    // Big enough for the two-part decoding of large images, yet a few KB.
    jpeg_file((out_dir / "large_grey.jpg").c_str(), JCS_GRAYSCALE, JCS_GRAYSCALE, false, 520, 512,
              5);

    put("lossless.webp", pelorin::encode_webp(alpha).value());
    put("exif8.webp", pelorin::testing::webp_with_exif(
                          pelorin::encode_webp(alpha).value(), alpha.width, alpha.height,
                          pelorin::testing::orientation_block(8, true)));
    uint8_t* lossy = nullptr;
    // The stride is 5 pixels × 4 = 20 bytes and the quality is 50. The encoder allocates the
    // output, which WebPFree releases after it is copied.
    size_t lossy_size = WebPEncodeRGBA(alpha.pixels.data(), 5, 4, 20, 50, &lossy);
    put("lossy_alpha.webp", Bytes(lossy, lossy + lossy_size));
    WebPFree(lossy);
    put("animated.webp", animated_webp());

    put("exact.gif", pelorin::encode_gif(alpha).value());
    // A 24×20 picture has 480 pixels, which can hold more distinct colours than a GIF palette's
    // 256 entries.
    put("quantised.gif", pelorin::encode_gif(picture(24, 20, false)).value());
    put("interlaced_offset.gif", interlaced_gif());

    put("png_entry.ico", pelorin::encode_ico(alpha).value());
    put("dib8.ico", dib_ico(8));
    put("dib4.ico", dib_ico(4));
    put("dib1.ico", dib_ico(1));
    put("dib24.ico", dib_ico(24));
    put("dib32.ico", dib_ico(32));

    put("rgb24.bmp", pelorin::encode_bmp(opaque).value());
    Bytes rle8 = {2, 1, 1, 0, 1, 2, 0, 0, 0, 3, 2, 1, 1, 0, 0, 2, 1, 0, 1, 3, 0, 1};
    // The RLE data's length goes into the header, so the file-size and image-size fields match
    // what is appended. Compression 1 is the BMP RLE8 value, and 2 below is RLE4.
    Bytes b = bmp_header(4, 3, 8, 1, 4, rle8.size());
    b.insert(b.end(), rle8.begin(), rle8.end());
    put("rle8.bmp", b);
    Bytes rle4 = {2, 0x11, 1, 0x00, 1, 0x22, 0, 0, 0, 3, 0x21, 0x10, 0, 1};
    b = bmp_header(4, 2, 4, 2, 4, rle4.size());
    b.insert(b.end(), rle4.begin(), rle4.end());
    put("rle4.bmp", b);
    // A 9-pixel 1-bit row pads to 4 bytes, so two rows take 8. The negative height stores them
    // top-down.
    b = bmp_header(9, -2, 1, 0, 2, 8);
    for (uint8_t v : {0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0}) {
        b.push_back(v);
    }
    put("topdown1.bmp", b);
    // 2×2 pixels at 32 bits is 16 bytes, uncompressed and without a colour table.
    b = bmp_header(2, 2, 32, 0, 0, 16);
    for (int i = 0; i < 16; ++i) {
        b.push_back(static_cast<uint8_t>(i * 16));
    }
    put("argb32.bmp", b);

    // Every TGA seed is written with tga_hint, so its padded length selects the TGA name hint in
    // the fuzz target.
    put("rgba.tga", pelorin::encode_tga(alpha).value(), true);
    Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20};
    for (uint8_t v : {0x82, 10, 20, 30, 0x00, 1, 2, 3, 0x83, 200, 100, 50}) {
        tga.push_back(v);
    }
    put("rle24.tga", tga, true);
    Bytes grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0};
    for (int i = 0; i < 6; ++i) {
        grey.push_back(static_cast<uint8_t>(i * 40));
    }
    put("grey.tga", grey, true);
    return 0;
}
