/*
 * Decodes PNG data with libspng into 8-bit RGBA and checks that the tray asset is 32 x 32.
 * SpngFree frees the decoder context on every return path, including each early error return.
 */
#include "tray/tray_icon.h"

#include <spng.h>

#include <memory>
#include <string>

namespace wendro {
namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Error decoder_error(int code) {
  return fail(std::string("png: ") + spng_strerror(code));
}

}  // namespace

Result<RgbaImage> decode_png(std::string_view png) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return fail("png: out of memory");
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return decoder_error(e);
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return decoder_error(e);
  std::size_t size = 0;
  // libspng sizes the buffer for RGBA8 output. Example: 32 x 32 pixels gives 4096 bytes.
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return decoder_error(e);
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.rgba.resize(size);
  // No gamma correction: the stored values are the picture.
  if (int e = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return decoder_error(e);
  return image;
}

Result<RgbaImage> tray_icon_image() {
  auto image = decode_png(assets::tray_icon_png);
  if (!image) return image;
  if (image->width != 32 || image->height != 32)
    return fail("png: the tray picture is " + std::to_string(image->width) + " x " +
                std::to_string(image->height) + ", not 32 x 32");
  return image;
}

}  // namespace wendro
