#pragma once

// Image files: which files are images, loading, saving through a temporary
// file, folder listings and the conversion of one file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/result.h"
#include "src/scrittura/listed_folders.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct SaveOptions {
    std::string extension = "png";  // compared in lower case; decides the format
    uint8_t quality = 90;           // JPEG only; 0 counts as 1, above 100 as 100
    Rgb background{255, 255, 255};  // under semi-transparent pixels, formats without alpha
};

struct ResizeSpec {
    enum class Kind : uint8_t { Same = 0, LongestSide = 1, Percent = 2 };
    Kind kind = Kind::Same;
    uint32_t longest_side = 0;
    float percent = 100.0f;
};

struct FormatChoice {
    const char* label;
    const char* extension;
};
// The eight output formats offered by the format lists.
extern const FormatChoice FORMAT_CHOICES[8];

bool is_image_file(const fs::path& path);
std::string file_stem_string(const fs::path& path);
fs::path same_extension(const fs::path& path, const std::string& extension);
bool file_name_less(const fs::path& a, const fs::path& b);
std::vector<fs::path> list_folder_entries(const fs::path& folder);
std::vector<fs::path> list_image_files(const std::vector<fs::path>& paths);
std::vector<fs::path> collect_folder_entries(const fs::path& folder);

// The most bytes a decoder may allocate for one image.
inline constexpr uint64_t DECODE_LIMIT = 2147483648u;
// What a decoder says of a picture that would need more than its limit.
inline constexpr const char* OVER_LIMIT_TEXT = "l'immagine supera il limite di memoria";

// Open, the batch and the thumbnails load through here. A file larger than
// `limit`, or one whose first bytes no decoder takes, is refused before it is
// read; the decoder may allocate at most `limit` bytes.
Result<RgbaImage> load_image_file(const fs::path& path, uint64_t limit = DECODE_LIMIT);
// A picture meant for a fit × fit square (a thumbnail): codecs that can
// decode at a reduced scale (JPEG) do, never below what the square needs.
// Larger files and pictures than `limit` bytes are refused by their length
// and the size their header declares, before they are read; `over_limit`,
// when given, tells such a refusal from any other.
struct FitPicture {
    RgbaImage image;     // maybe reduced
    uint32_t width = 0;  // the picture's own size
    uint32_t height = 0;
};
Result<FitPicture> load_image_to_fit(const fs::path& path, uint32_t fit, uint64_t limit,
                                     bool* over_limit = nullptr);
// The picture size a file's header declares, read without decoding (the
// first frame or directory; the largest icon entry); none when the header
// does not tell. The sides are as stored: an orientation tag may swap them
// in the loaded picture, which keeps the area the batch weighs.
struct DeclaredSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
std::optional<DeclaredSize> read_declared_size(const fs::path& path);
// The size a picture of `size` has after the conversion's size rule.
DeclaredSize resized_size(DeclaredSize size, const ResizeSpec& resize);
// Empty when a file starting with these bytes may be an image (the format by
// the content, else by the extension of `name_hint`); else the reason why not.
std::string check_image_header(const uint8_t* head, size_t size, const fs::path& name_hint);
// Decodes a whole file held in memory: the format from the content, else from
// the extension of `name_hint`. The error is the decoder's text alone.
Result<RgbaImage> load_image_bytes(const uint8_t* data, size_t size, const fs::path& name_hint,
                                   uint64_t limit = DECODE_LIMIT);
// The encoded file for `options` (format by the lower-cased extension), as
// save_image_file writes it; the error is the encoder's text alone.
// The writer an extension picks, by its short name ("jpg", "bmp", "ico",
// "gif", "tif", "tga", "webp"), in any letter case; "png" for anything else.
std::string_view writer_of(std::string_view extension);
Result<std::vector<uint8_t>> encode_image(const RgbaImage& image, const SaveOptions& options);
Result<fs::path> save_image_file(const RgbaImage& image, const fs::path& path,
                                 const SaveOptions& options);
// encode_image, with running out of memory as a failure.
Result<Bytes> encode_or_fail(const RgbaImage& image, const SaveOptions& options);
Result<fs::path> convert_one_file(const fs::path& source, const fs::path& output_folder,
                                  const SaveOptions& options, const ResizeSpec& resize,
                                  bool overwrite);

// convert_one_file in two steps, so that several files can be loaded and
// encoded at once while their names are still chosen one after another.
// The first step loads, resizes (on `threads` threads, 0 = all) and encodes.
struct PreparedConversion {
    fs::path source;
    std::string load_error;          // when not empty, nothing else is set
    Result<Bytes> encoded{Bytes{}};  // an encoder failure is reported when saving
};
PreparedConversion prepare_conversion(const fs::path& source, const SaveOptions& options,
                                      const ResizeSpec& resize, unsigned threads = 0);
// What a run of conversions (a batch) keeps from one file to the next, so
// that it lists each output folder once rather than once per file.
struct ConversionRun {
    ListedFolders listed;  // the folders' names, with those the run wrote
    StaleTemps stale;      // leftovers of killed writers met there
};
// The second step: chooses the output name and writes the file. A name for
// which `reserved` answers true (a source or an earlier output of the same
// run) is never replaced, even with `overwrite`, nor is one that reaches
// such a name or the source as another spelling of it on a folder that
// ignores case; it takes the "_conv" rule.
// When whether a name is taken cannot be told (`reserved` gives an error
// text, or the system cannot look), nothing is written and that is the
// error. Only the first name with `overwrite` may replace a file; any other
// name is written only where nothing is, whatever was seen before.
// `run` is the run's own, kept between its files.
Result<fs::path> finish_conversion(const PreparedConversion& prepared,
                                   const fs::path& output_folder, const SaveOptions& options,
                                   bool overwrite,
                                   const std::function<Result<bool>(const fs::path&)>& reserved,
                                   ConversionRun& run);
// Writes an encoding as save_image_file does: the folder first, then the
// encoder's failure if any, then the temporary file and the rename. `ext`
// named the format; `stale` is a run's, as write_temp_file takes it.
Result<fs::path> write_image_bytes(const Result<Bytes>& encoded, const fs::path& path,
                                   const std::string& ext, Existing existing = Existing::Replace,
                                   StaleTemps* stale = nullptr);

}  // namespace pelorin
