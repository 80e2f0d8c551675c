#include <algorithm>
#include <cmath>
#include <limits>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/formati/formati.h"
#include "src/formati/text.h"
#include "src/ops/geometry.h"
#include "src/ops/parallel.h"

namespace pelorin {

namespace {

constexpr int MAX_NUMBERED = 9999;

uint32_t scaled_side(float value) {
    double v = std::round(static_cast<double>(value));
    if (!(v >= 1.0)) {
        return 1;  // also NaN
    }
    return v >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

RgbaImage apply_resize(RgbaImage image, const ResizeSpec& resize, unsigned threads) {
    const DeclaredSize sides = resized_size(DeclaredSize{image.width, image.height}, resize);
    if (sides.width == image.width && sides.height == image.height) {
        return image;
    }
    return resize_image_threads(image, sides.width, sides.height, threads);
}

Result<bool> file_exists(const fs::path& p) {
    Result<FileKind> kind = file_kind_or_error(p);
    if (!kind) {
        return Result<bool>::failure(kind.error());
    }
    return kind.value() != FileKind::Missing;
}

// The same file by its text, its components, or (through other spellings
// and symbolic links) its device and inode; the error text when that cannot
// be told.
Result<bool> same_file(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native() || a == b) {
        return true;
    }
    Result<std::optional<FileIdentity>> ia = file_identity_or_error(a);
    if (!ia) {
        return Result<bool>::failure(ia.error());
    }
    if (!ia.value()) {
        return false;
    }
    Result<std::optional<FileIdentity>> ib = file_identity_or_error(b);
    if (!ib) {
        return Result<bool>::failure(ib.error());
    }
    return ia.value() == ib.value();
}

using Reserved = std::function<Result<bool>(const fs::path&)>;

// Whether replacing an existing name would replace the source or a name
// `reserved` holds through another spelling. A folder that ignores case may
// number each spelling of a name apart (FUSE drivers of FAT and exFAT, some
// network shares), so neither the text nor the inode tells; the entry the
// folder lists is judged by its own name. Looked up only for a name that
// exists, in the run's listing of the folder (a cached spelling alike that
// has gone meanwhile only sends the file to "_conv").
Result<bool> reaches_another_spelling(const fs::path& chosen, const fs::path& source,
                                      const Reserved& reserved, ListedFolders& folders) {
    Result<bool> exists = file_exists(chosen);
    if (!exists || !exists.value()) {
        return exists;
    }
    Result<std::vector<std::string>> listed = listed_names_of(chosen, name_case_key, folders);
    if (!listed) {
        return Result<bool>::failure(listed.error());
    }
    if (listed.value().empty()) {
        return true;  // there, but under no name that can be judged
    }
    const std::string name = path_to_text(chosen.filename());
    for (const std::string& entry : listed.value()) {
        if (entry == name) {
            return false;
        }
        const fs::path spelled = chosen.parent_path() / path_from_text(entry);
        Result<bool> taken = same_file(spelled, source);
        if (taken && !taken.value() && reserved) {
            taken = reserved(spelled);
        }
        if (!taken || taken.value()) {
            return taken;
        }
    }
    return false;
}

Result<fs::path> unknown_name(const std::string& why) {
    return Result<fs::path>::failure("Salvataggio non riuscito: " + why);
}

std::string file_stem_of(const fs::path& path) {
    std::string name = file_stem_string(path);
    if (name.empty()) {
        return "immagine";
    }
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

DeclaredSize resized_size(DeclaredSize size, const ResizeSpec& resize) {
    const uint32_t w = size.width;
    const uint32_t h = size.height;
    DeclaredSize result;
    if (resize.kind == ResizeSpec::Kind::LongestSide) {
        uint32_t longest = std::max(w, h);
        if (resize.longest_side == 0 || longest <= resize.longest_side) {
            return size;
        }
        float s = static_cast<float>(resize.longest_side) / static_cast<float>(longest);
        result = {scaled_side(static_cast<float>(w) * s), scaled_side(static_cast<float>(h) * s)};
    } else if (resize.kind == ResizeSpec::Kind::Percent) {
        float p = resize.percent;
        if (!(p > 0.0f) || !(std::fabs(p - 100.0f) > 0.01f)) {
            return size;
        }
        result = {scaled_side(static_cast<float>(w) * p / 100.0f),
                  scaled_side(static_cast<float>(h) * p / 100.0f)};
    } else {
        return size;
    }
    if (std::max(result.width, result.height) > MAX_RESIZE_SIDE) {
        // Past resize_image's limit the source's own shape is kept: the
        // rounded (or saturated) sides above may no longer carry it.
        const SideLengths kept = with_longer_side(w, h, MAX_RESIZE_SIDE);
        return {kept.width, kept.height};
    }
    return result;
}

PreparedConversion prepare_conversion(const fs::path& source, const SaveOptions& options,
                                      const ResizeSpec& resize, unsigned threads) {
    PreparedConversion prepared;
    prepared.source = source;
    Result<RgbaImage> loaded = load_image_file(source);
    if (!loaded) {
        prepared.load_error = loaded.error();
        return prepared;
    }
    RgbaImage image = apply_resize(std::move(loaded.value()), resize, threads);
    prepared.encoded = encode_or_fail(image, options);
    return prepared;
}

// The file written under a name the run chose, which its listings then hold.
Result<fs::path> write_chosen(const PreparedConversion& prepared, const fs::path& chosen,
                              const std::string& ext, Existing existing, ConversionRun& run) {
    Result<fs::path> written =
        write_image_bytes(prepared.encoded, chosen, ext, existing, &run.stale);
    if (written) {
        note_made_name(run.listed, written.value(), name_case_key);
    }
    return written;
}

Result<fs::path> finish_conversion(const PreparedConversion& prepared,
                                   const fs::path& output_folder, const SaveOptions& options,
                                   bool overwrite, const Reserved& reserved, ConversionRun& run) {
    if (!prepared.load_error.empty()) {
        return Result<fs::path>::failure(prepared.load_error);
    }
    const fs::path& source = prepared.source;
    const std::string stem = file_stem_of(source);
    const std::string& ext = options.extension;
    fs::path chosen = output_folder / path_from_text(stem + "." + ext);
    // Each question only when the ones before said no; one the system
    // cannot answer stops the file.
    Result<bool> taken = same_file(chosen, source);
    if (taken && !taken.value() && reserved) {
        taken = reserved(chosen);
    }
    if (taken && !taken.value()) {
        taken = overwrite ? reaches_another_spelling(chosen, source, reserved, run.listed)
                          : file_exists(chosen);
    }
    if (!taken) {
        return unknown_name(taken.error());
    }
    if (!taken.value()) {
        return write_chosen(prepared, chosen, ext, overwrite ? Existing::Replace : Existing::Keep,
                            run);
    }
    chosen = output_folder / path_from_text(stem + "_conv." + ext);
    Result<bool> exists = file_exists(chosen);
    for (int n = 1; exists && exists.value() && n <= MAX_NUMBERED; ++n) {
        chosen = output_folder / path_from_text(stem + "_conv_" + std::to_string(n) + "." + ext);
        exists = file_exists(chosen);
    }
    if (!exists) {
        return unknown_name(exists.error());
    }
    if (exists.value()) {
        return Result<fs::path>::failure("Nessun nome libero per " + stem + "_conv." + ext +
                                         ": esistono già anche i numeri da 1 a " +
                                         std::to_string(MAX_NUMBERED));
    }
    return write_chosen(prepared, chosen, ext, Existing::Keep, run);
}

Result<fs::path> convert_one_file(const fs::path& source, const fs::path& output_folder,
                                  const SaveOptions& options, const ResizeSpec& resize,
                                  bool overwrite) {
    ConversionRun run;
    return finish_conversion(prepare_conversion(source, options, resize), output_folder, options,
                             overwrite, nullptr, run);
}

}  // namespace pelorin
