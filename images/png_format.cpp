// PNG: the loader (one 32-bit frame, gamma-corrected or colour-managed
// through the screen) and the writers of a bitmap and of a palette image.
//
// The library reports errors by jumping back to the setjmp of the step that
// armed it, so every step keeps what it must free in the loader or in plain
// locals that the jump cannot leave stale (volatile where they change after
// the jump is armed), and nothing with a destructor lives across it.
#include <png.h>

#include <csetjmp>

#include "core/color_transform.h"
#include "core/memory.h"
#include "core/screen.h"
#include "core/typed_io.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "script/global_properties.h"

namespace {

// Neither errors nor warnings are shown: a failed load is only an answer.
void PngErrorExit(png_structp p_png, png_const_charp) { png_longjmp(p_png, 1); }
// A real function is handed to libpng because a null handler would bring back the library's own,
// which prints to stderr. Unlike the error handler above, this one may return.
void PngIgnoreWarning(png_structp, png_const_charp) {}

// The largest side libpng is let accept; the byte bound is checked after.
constexpr uint32_t kPngSideLimit = 0x7FFFFFFF;
// Bytes one ancillary chunk (an ICC profile, text) may take once inflated.
constexpr png_alloc_size_t kPngChunkLimit = 16u << 20;

// Fills libpng's buffer from the stream that png_set_read_fn installed as io pointer. libpng asks
// for exact amounts, so a short read is as much an error as a failed one. png_error does not
// return; it jumps back to the armed step.
void KyPngReadCallback(png_structp p_png, png_bytep r_buffer, png_size_t p_length) {
  KyStream *t_stream = static_cast<KyStream *>(png_get_io_ptr(p_png));
  uint32_t t_count = static_cast<uint32_t>(p_length);
  // The count was narrowed to 32 bits above, so a longer request is turned down before the stream
  // is touched. Comparing t_count with the request afterwards catches data that ends early.
  if (p_length > UINT32_MAX || KyStreamReadBytes(r_buffer, 1, t_count, t_stream) != kKyStreamDone ||
      t_count != p_length)
    png_error(p_png, "pnglib read error");
}

// What the write callback finds behind the io pointer: the target and the running total that the
// export functions report at the end.
struct PngOutput {
  KyStream *stream;
  uint32_t byte_count;
};

void KyPngWriteCallback(png_structp p_png, png_bytep p_buffer, png_size_t p_length) {
  PngOutput *t_output = static_cast<PngOutput *>(png_get_io_ptr(p_png));
  if (p_length > UINT32_MAX ||
      KyStreamWriteBytes(p_buffer, 1, static_cast<uint32_t>(p_length), t_output->stream) != kKyStreamDone)
    png_error(p_png, "pnglib write error");
  // Counted only after the stream took the bytes; a failed write has already jumped away in
  // png_error.
  t_output->byte_count += static_cast<uint32_t>(p_length);
}

// Has nothing to do, but must exist: for a null flush function libpng falls back on its own, which
// treats the io pointer as a FILE.
void KyPngFlushCallback(png_structp) {}

void KyPngSetDensity(const KyImageExportOptions *p_options, png_structp p_png, png_infop p_info) {
  // Written as a negated comparison so that a NaN density is dropped along with zero and negative
  // ones; the file then carries no pHYs chunk.
  if (p_options == nullptr || (p_options->flags & kKyImageExportHasDensity) == 0 || !(p_options->density > 0))
    return;
  // Dots per inch become dots per metre, an inch being 0.0254 m: 72 gives 2834.6, stored as 2834
  // because the cast below cuts the fraction.
  double t_per_metre = p_options->density / 0.0254;
  // Clamped first, since converting a double beyond the range of a 32-bit integer is undefined.
  png_uint_32 t_value = t_per_metre >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<png_uint_32>(t_per_metre);
  png_set_pHYs(p_png, p_info, t_value, t_value, PNG_RESOLUTION_METER);
}

// Reads a PNG in two steps on one set of libpng structures: loadheader stops before the pixel data
// and loadframes continues from there. The structures therefore live until the destructor.
class KyPngImageLoader : public KyImageLoader {
 public:
  explicit KyPngImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  ~KyPngImageLoader() override {
    // This is the cleanup for the early returns of loadheader too, which is why those free
    // nothing. Info pointers that are still null are accepted by libpng.
    if (m_png != nullptr) png_destroy_read_struct(&m_png, &m_info, &m_end_info);
  }
  KyImageFormat getformat() const override { return kKyImageFormatPng; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  // Runs under the armed jump: decodes into m_bitmap and makes m_transform.
  bool decode();

  png_structp m_png = nullptr;
  png_infop m_info = nullptr;
  png_infop m_end_info = nullptr;
  // Depth and colour type as the file states them; decode chooses its conversions by these, not by
  // the converted row layout.
  uint32_t m_bit_depth = 0;
  uint32_t m_color_type = 0;
  // The partial results of the frame step, freed by it when a jump ends it.
  KyBitmap *m_bitmap = nullptr;
  // Null after a successful decode means that libpng has already applied the gamma while reading
  // the rows.
  KyColorTransform *m_transform = nullptr;
};

bool KyPngImageLoader::loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                                  char *&r_name, uint32_t &r_frame_count) {
  m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngIgnoreWarning);
  if (m_png == nullptr) return false;
  m_info = png_create_info_struct(m_png);
  m_end_info = png_create_info_struct(m_png);
  if (m_info == nullptr || m_end_info == nullptr) return false;
  // From here on an error in any libpng call of this function lands here and becomes a plain
  // false.
  if (setjmp(png_jmpbuf(m_png))) return false;
  // Must precede png_read_info, which checks the sides while parsing IHDR. libpng's default limit
  // of a million per side would otherwise refuse images that KyImageDecodeSizeFits might accept.
  png_set_user_limits(m_png, kPngSideLimit, kPngSideLimit);
  png_set_chunk_malloc_max(m_png, kPngChunkLimit);
  png_set_read_fn(m_png, getstream(), KyPngReadCallback);
  png_read_info(m_png, m_info);
  png_uint_32 t_width, t_height;
  int t_bit_depth, t_color_type, t_interlace, t_compression, t_filter;
  png_get_IHDR(m_png, m_info, &t_width, &t_height, &t_bit_depth, &t_color_type, &t_interlace, &t_compression,
               &t_filter);
  // Tested before any bitmap exists, so an oversized image costs no pixel memory.
  if (!KyImageDecodeSizeFits(t_width, t_height)) return false;
  m_bit_depth = static_cast<uint32_t>(t_bit_depth);
  m_color_type = static_cast<uint32_t>(t_color_type);
  r_width = t_width;
  r_height = t_height;
  r_hot_x = 0;
  r_hot_y = 0;
  r_name = nullptr;
  r_frame_count = 1;
  return true;
}

// The colour space of the file as the screen takes it, at most one of the
// kinds in the order of preference; null when none is named or the screen
// cannot make one.
KyColorTransform *PngColorTransform(png_structp p_png, png_infop p_info) {
  if (Kyscreen == nullptr) return nullptr;
  KyColorTransformDescription t_description{};
  png_charp t_name;
  int t_compression;
  png_bytep t_profile;
  png_uint_32 t_profile_length;
  if (png_get_iCCP(p_png, p_info, &t_name, &t_compression, &t_profile, &t_profile_length) != 0) {
    t_description.kind = kKyColorSpaceIccProfile;
    // The profile stays in libpng's info structure; the description only points at it, so p_info
    // must outlive the call.
    t_description.profile_bytes = t_profile;
    t_description.profile_size = t_profile_length;
    // A profile the screen cannot use is not the end: control falls through to the sRGB chunk and
    // then to the calibrated values.
    if (KyColorTransform *t_transform = Kyscreen->createcolortransform(&t_description)) return t_transform;
  }
  int t_intent;
  if (png_get_sRGB(p_png, p_info, &t_intent) != 0) {
    // Cleared so that the profile pointer and size of a failed first attempt do not travel along.
    t_description = KyColorTransformDescription{};
    t_description.kind = kKyColorSpaceNone;
    if (KyColorTransform *t_transform = Kyscreen->createcolortransform(&t_description)) return t_transform;
  }
  double t_gamma;
  KyColorTransformDescription t_calibrated{};
  // Both chunks are needed for a calibrated space. With gAMA alone the result is null, and decode
  // lets libpng correct the gamma instead.
  if (png_get_cHRM(p_png, p_info, &t_calibrated.white_point.x, &t_calibrated.white_point.y, &t_calibrated.red.x,
                   &t_calibrated.red.y, &t_calibrated.green.x, &t_calibrated.green.y, &t_calibrated.blue.x,
                   &t_calibrated.blue.y) != 0 &&
      png_get_gAMA(p_png, p_info, &t_gamma) != 0) {
    t_calibrated.kind = kKyColorSpaceCalibratedRgb;
    t_calibrated.gamma = t_gamma;
    return Kyscreen->createcolortransform(&t_calibrated);
  }
  return nullptr;
}

bool KyPngImageLoader::decode() {
  if (!KyBitmapCreate(png_get_image_width(m_png, m_info), png_get_image_height(m_png, m_info), m_bitmap))
    return false;
  // Seven passes for an interlaced file, one otherwise. The call also makes libpng merge the
  // passes into full rows.
  int t_passes = png_set_interlace_handling(m_png);
  if (m_color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(m_png);
  // Greys of 1, 2 and 4 bits are widened to 8 by this call as well, so each colour type reaches at
  // least three 8-bit channels.
  if (m_color_type == PNG_COLOR_TYPE_GRAY || m_color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(m_png);
  bool t_trns = png_get_valid(m_png, m_info, PNG_INFO_tRNS) != 0;
  if (t_trns) {
    png_set_tRNS_to_alpha(m_png);
    m_bitmap->has_transparency = 1;
    // A palette's tRNS may give any alpha, not only on or off.
    png_bytep t_alphas;
    int t_alpha_count;
    png_color_16p t_key;
    // Alphas of 0, 255, 255 leave has_alpha unset, while 0, 128 sets it. The grey and RGB forms of
    // tRNS name one transparent colour, which is purely on or off.
    if (m_color_type == PNG_COLOR_TYPE_PALETTE &&
        png_get_tRNS(m_png, m_info, &t_alphas, &t_alpha_count, &t_key) != 0 && t_alphas != nullptr)
      for (int i = 0; i < t_alpha_count; i++)
        if (t_alphas[i] != 0 && t_alphas[i] != 255) m_bitmap->has_alpha = 1;
  }
  if ((m_color_type & PNG_COLOR_MASK_ALPHA) != 0) {
    m_bitmap->has_transparency = 1;
    m_bitmap->has_alpha = 1;
  } else if (!t_trns) {
    // Pixels without any alpha source get an opaque fourth byte, because the rows are read
    // straight into the bitmap's 32-bit pixels.
    png_set_filler(m_png, 0xFF, PNG_FILLER_AFTER);
  }
  if (m_bit_depth == 16) png_set_strip_16(m_png);
  // With blue first and alpha last in memory, a little-endian 32-bit pixel reads as 0xAARRGGBB.
  png_set_bgr(m_png);

  m_transform = PngColorTransform(m_png, m_info);
  if (m_transform == nullptr) {
    double t_file_gamma;
    if (png_get_gAMA(m_png, m_info, &t_file_gamma) == 0) t_file_gamma = 0.45;
    // The two corrections exclude each other: with a transform the rows stay as stored and
    // loadframes converts the finished bitmap; without one libpng corrects each row, taking 0.45
    // where the file gives no gamma.
    png_set_gamma(m_png, Kyscreengamma, t_file_gamma);
  }
  // Fixes the row layout from the conversions requested above, so it has to come after the last of
  // them and before the first row.
  png_read_update_info(m_png, m_info);
  // Each pass visits all rows again and adds its pixels to what the earlier passes left there, so
  // the bitmap must stay in place between passes.
  for (int t_pass = 0; t_pass < t_passes; t_pass++)
    for (uint32_t y = 0; y < m_bitmap->height; y++)
      png_read_row(m_png, reinterpret_cast<png_bytep>(KyBitmapRow(m_bitmap, y)), nullptr);
  // Reads on to the end chunk, so a file cut off behind its last row still fails.
  png_read_end(m_png, m_end_info);
  return true;
}

bool KyPngImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  if (!ensureheader()) return false;
  volatile bool t_done = false;  // read after a jump
  // Armed anew because the jump point of loadheader belongs to a call that has returned. The
  // bitmap and transform are members, so their values are dependable after a jump.
  if (setjmp(png_jmpbuf(m_png)) == 0) t_done = decode();
  // Kyscreen needs no null test: a transform exists only if PngColorTransform found a screen to
  // make it.
  if (t_done && m_transform != nullptr) Kyscreen->transformimagecolors(m_transform, m_bitmap);
  if (m_transform != nullptr) Kyscreen->destroycolortransform(m_transform);
  m_transform = nullptr;
  return KyImageSingleFrame(t_done, m_bitmap, r_frames, r_count);
}

// The write structures of one export; an error of the library jumps back to
// the writer, which destroys them.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // libpng is given this member's address, so an opened writer must stay where it is until it is
  // closed.
  PngOutput output{};
};

// May fail halfway and leaves what it made in x_writer; callers run PngWriterClose whatever the
// answer.
bool PngWriterOpen(PngWriter &x_writer, KyStream *p_stream) {
  x_writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngIgnoreWarning);
  if (x_writer.png == nullptr) return false;
  x_writer.info = png_create_info_struct(x_writer.png);
  if (x_writer.info == nullptr) return false;
  x_writer.output = PngOutput{p_stream, 0};
  png_set_write_fn(x_writer.png, &x_writer.output, KyPngWriteCallback, KyPngFlushCallback);
  return true;
}

void PngWriterClose(PngWriter &x_writer) {
  if (x_writer.png != nullptr) png_destroy_write_struct(&x_writer.png, &x_writer.info);
}

void PngWriteHeader(PngWriter &p_writer, uint32_t p_width, uint32_t p_height, int p_color_type,
                    const KyImageExportOptions *p_options) {
  png_set_IHDR(p_writer.png, p_writer.info, p_width, p_height, 8, p_color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The file records the inverse of the screen's gamma: a screen gamma of 2.2 is written as about
  // 0.4545.
  png_set_gAMA(p_writer.png, p_writer.info, 1.0 / Kyscreengamma);
  KyPngSetDensity(p_options, p_writer.png, p_writer.info);
}

// Under the armed jump.
void PngWriteIndexed(PngWriter &p_writer, const KyIndexedBitmap *p_indexed, const KyImageExportOptions *p_options,
                     png_colorp p_palette, png_bytep p_alpha) {
  PngWriteHeader(p_writer, p_indexed->width, p_indexed->height, PNG_COLOR_TYPE_PALETTE, p_options);
  // Colour parts have 16 bits and the palette 8, so the high byte is kept: 0xFFFF becomes 255.
  // Both arrays come from the caller, who has limited the count to their 256 entries.
  for (uint32_t i = 0; i < p_indexed->color_count; i++)
    p_palette[i] = png_color{static_cast<png_byte>(p_indexed->colors[i].red >> 8),
                             static_cast<png_byte>(p_indexed->colors[i].green >> 8),
                             static_cast<png_byte>(p_indexed->colors[i].blue >> 8)};
  png_set_PLTE(p_writer.png, p_writer.info, p_palette, static_cast<int>(p_indexed->color_count));
  // An index at or past the colour count means that no colour is transparent, and no tRNS chunk is
  // written.
  if (p_indexed->transparent_index < p_indexed->color_count) {
    for (uint32_t i = 0; i < p_indexed->color_count; i++) p_alpha[i] = 255;
    p_alpha[p_indexed->transparent_index] = 0;
    png_set_tRNS(p_writer.png, p_writer.info, p_alpha, static_cast<int>(p_indexed->color_count), nullptr);
  }
  png_write_info(p_writer.png, p_writer.info);
  for (uint32_t y = 0; y < p_indexed->height; y++)
    png_write_row(p_writer.png, p_indexed->data + static_cast<size_t>(y) * p_indexed->stride);
  png_write_end(p_writer.png, p_writer.info);
}

// Under the armed jump.
void PngWriteBitmap(PngWriter &p_writer, const KyBitmap *p_bitmap, const KyImageExportOptions *p_options) {
  bool t_alpha = KyBitmapHasTransparency(p_bitmap);
  PngWriteHeader(p_writer, p_bitmap->width, p_bitmap->height,
                 t_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, p_options);
  png_write_info(p_writer.png, p_writer.info);
  // These two calls describe the rows in memory, not the file, and so follow the header. For an
  // RGB file the filler call makes libpng drop the fourth byte of each pixel.
  if (!t_alpha) png_set_filler(p_writer.png, 0, PNG_FILLER_AFTER);
  png_set_bgr(p_writer.png);
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    png_write_row(p_writer.png, reinterpret_cast<png_const_bytep>(KyBitmapRow(p_bitmap, y)));
  png_write_end(p_writer.png, p_writer.info);
}

}  // namespace

bool KyPngImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyPngImageLoader>(p_stream, r_loader);
}

bool KyImageExportIndexedPng(const KyIndexedBitmap *p_indexed, const KyImageExportOptions *p_options,
                             KyStream *p_stream, uint32_t &r_byte_count) {
  // A PNG palette holds 1 to 256 colours; the check also protects the two arrays below.
  if (p_indexed == nullptr || p_indexed->color_count == 0 || p_indexed->color_count > 256) return false;
  png_color t_palette[256];
  png_byte t_alpha[256];
  PngWriter t_writer;
  volatile bool t_done = false;  // read after a jump
  // The order matters: the jump buffer lies inside the structure that PngWriterOpen has to create
  // first.
  if (PngWriterOpen(t_writer, p_stream) && setjmp(png_jmpbuf(t_writer.png)) == 0) {
    PngWriteIndexed(t_writer, p_indexed, p_options, t_palette, t_alpha);
    t_done = true;
  }
  PngWriterClose(t_writer);
  if (t_done) r_byte_count = t_writer.output.byte_count;
  return t_done;
}

bool KyImageExportPng(const KyBitmap *p_bitmap, const KyImageExportOptions *p_options, KyStream *p_stream,
                      uint32_t &r_byte_count) {
  if (p_bitmap == nullptr) return false;
  KyIndexedBitmap *t_indexed = nullptr;
  // An image that converts to a palette is written that way. Its result is final even on failure,
  // since the stream may already hold part of a file.
  if (KyBitmapToIndexed(p_bitmap, t_indexed)) {
    bool t_done = KyImageExportIndexedPng(t_indexed, p_options, p_stream, r_byte_count);
    KyIndexedBitmapDestroy(t_indexed);
    return t_done;
  }
  PngWriter t_writer;
  volatile bool t_done = false;  // read after a jump
  if (PngWriterOpen(t_writer, p_stream) && setjmp(png_jmpbuf(t_writer.png)) == 0) {
    PngWriteBitmap(t_writer, p_bitmap, p_options);
    t_done = true;
  }
  PngWriterClose(t_writer);
  if (t_done) r_byte_count = t_writer.output.byte_count;
  return t_done;
}
