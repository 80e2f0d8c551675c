/*
 * Gives the two PNG files compiled into the program, raw or decoded. The icon is decoded on every
 * call and brought to the asked square size. The banner is decoded as stored.
 */
#include "src/app/piattaforma/embedded_images.h"

#include "embedded_images_data.h"  // drawn at build time by tools/embedded_images
#include "src/formati/formati.h"
#include "src/ops/resample.h"

namespace pelorin {

std::span<const unsigned char> app_icon_png() {
    return embedded::APP_ICON_PNG;
}
std::span<const unsigned char> logo_banner_png() {
    return embedded::LOGO_BANNER_PNG;
}

RgbaImage app_icon_rgba(uint32_t size) {
    Result<RgbaImage> icon =
        load_image_bytes(embedded::APP_ICON_PNG, sizeof(embedded::APP_ICON_PNG), u8"pelorin.png");
    // A failed or empty decode still yields a fully transparent square of the asked side.
    if (!icon || icon.value().empty()) {
        return RgbaImage::filled(size, size, 0, 0, 0, 0);
    }
    // An icon already of the asked size is moved out without resampling.
    if (icon.value().width == size && icon.value().height == size) {
        return std::move(icon.value());
    }
    // A zero side returns a zero-sized picture directly, without resampling.
    if (size == 0) {
        return RgbaImage::filled(0, 0);
    }
    return resample_image(icon.value(), size, size, ResampleFilter::Lanczos3);
}

std::optional<RgbaImage> decode_logo_banner() {
    Result<RgbaImage> logo = load_image_bytes(embedded::LOGO_BANNER_PNG,
                                              sizeof(embedded::LOGO_BANNER_PNG), u8"logo.png");
    if (!logo) {
        return std::nullopt;
    }
    return std::move(logo.value());
}

}  // namespace pelorin
