// JPEG: the loader (RGB, CMYK and YCCK with the inversion Adobe files
// carry, an embedded ICC profile through the screen's colour management,
// EXIF orientation) and the baseline writer.
//
// The library's errors end in KyJpegErrorExit, which jumps back to the step
// that armed the jump; what a step must free lives in the loader or the
// writer's record, never in a local the jump could leave stale.
#include "images/jpeg_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/color_transform.h"
#include "core/memory.h"
#include "core/screen.h"
#include "core/typed_io.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "script/global_properties.h"

// Rows are handed to the library as bytes of the bitmap's words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read as B, G, R, A bytes");

namespace {

// Reads a JPEG stream into a single bitmap frame and writes a bitmap as a JPEG stream, with small
// source and destination managers joining the library to KyStream. Loading has two steps on one
// decompression object: loadheader reads the markers and picks the output colours, then loadframes
// decodes, undoes inversion, applies the profile and turns the picture upright. Writing runs in
// one go from KyImageExportJpeg. Library calls that can fail run under a setjmp of the function
// then active, so each step arms its own jump.
constexpr uint32_t kJpegBlockSize = 4096;
// APP1 carries EXIF, APP2 the parts of an ICC profile, APP14 Adobe's mark.
constexpr int kJpegMarkerApp1 = JPEG_APP0 + 1;
constexpr int kJpegMarkerApp2 = JPEG_APP0 + 2;
constexpr int kJpegMarkerApp14 = JPEG_APP0 + 14;
// The library's codes for a failing read and write of its data.
constexpr int kJpegFileReadError = 36;
constexpr int kJpegFileWriteError = 37;

// The error manager with the jump its exit takes.
struct JpegError {
  // Must stay the first member: KyJpegErrorExit casts the library's pointer to it back to the
  // whole JpegError.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void JpegIgnoreMessage(j_common_ptr) {}

void JpegErrorSetup(JpegError &x_error) {
  // Fills in every handler, so it has to run before the two replacements below.
  jpeg_std_error(&x_error.manager);
  x_error.manager.error_exit = KyJpegErrorExit;
  // Corrupt-data warnings are not shown; a truncation is caught by the source.
  x_error.manager.output_message = JpegIgnoreMessage;
}

// Does not come back, since error_exit jumps; the callers count on that and go on without a
// return.
void JpegRaise(j_common_ptr p_info, int p_code) {
  p_info->err->msg_code = p_code;
  p_info->err->error_exit(p_info);
}

// The source over a stream. When the stream runs dry it hands the library
// an end-of-image marker, as the library's own sources do, and remembers
// that it did so the image counts as cut short.
struct JpegSource {
  // First member, because the callbacks cast the library's src pointer back to JpegSource.
  jpeg_source_mgr manager;
  KyStream *stream;
  bool ran_out;
  JOCTET buffer[kJpegBlockSize];
};

const JOCTET kJpegEndOfImage[2] = {0xFF, JPEG_EOI};

void JpegSourceInit(j_decompress_ptr) {}

// Called when the buffer is used up. The count goes in as the block size and comes back as the
// bytes read, so a short last block is used as it is and only a count of 0 means the end. It
// answers TRUE in both cases, so the library never suspends.
boolean JpegSourceFill(j_decompress_ptr p_info) {
  JpegSource *t_source = reinterpret_cast<JpegSource *>(p_info->src);
  uint32_t t_count = kJpegBlockSize;
  int t_status = KyStreamRead(t_source->buffer, 1, t_count, t_source->stream);
  if (t_status == kKyStreamError) JpegRaise(reinterpret_cast<j_common_ptr>(p_info), kJpegFileReadError);
  if (t_count == 0) {
    t_source->ran_out = true;
    t_source->manager.next_input_byte = kJpegEndOfImage;
    t_source->manager.bytes_in_buffer = sizeof kJpegEndOfImage;
    return TRUE;
  }
  t_source->manager.next_input_byte = t_source->buffer;
  t_source->manager.bytes_in_buffer = t_count;
  return TRUE;
}

void JpegSourceSkip(j_decompress_ptr p_info, long p_count) {
  if (p_count <= 0) return;
  JpegSource *t_source = reinterpret_cast<JpegSource *>(p_info->src);
  size_t t_count = static_cast<size_t>(p_count);
  // A skip inside the buffer only moves the pointer. A longer one drops the buffer and seeks over
  // the rest: with 1000 bytes left, a skip of 5000 seeks 4000, and the empty buffer makes the next
  // read refill.
  if (t_count <= t_source->manager.bytes_in_buffer) {
    t_source->manager.next_input_byte += t_count;
    t_source->manager.bytes_in_buffer -= t_count;
    return;
  }
  t_count -= t_source->manager.bytes_in_buffer;
  t_source->manager.bytes_in_buffer = 0;
  if (KyStreamSeekRelative(t_source->stream, static_cast<int64_t>(t_count)) != kKyStreamDone)
    JpegRaise(reinterpret_cast<j_common_ptr>(p_info), kJpegFileReadError);
}

void JpegSourceTerminate(j_decompress_ptr) {}

// The destination over a stream, counting what reached it.
struct JpegDestination {
  // First member, for the same cast from the library's dest pointer.
  jpeg_destination_mgr manager;
  KyStream *stream;
  uint32_t byte_count;
  JOCTET buffer[kJpegBlockSize];
};

// Also empties the buffer after each full block, so it must leave byte_count alone.
void JpegDestinationInit(j_compress_ptr p_info) {
  JpegDestination *t_destination = reinterpret_cast<JpegDestination *>(p_info->dest);
  t_destination->manager.next_output_byte = t_destination->buffer;
  t_destination->manager.free_in_buffer = kJpegBlockSize;
}

// Adds to the count only after the stream took the bytes, as a failed write jumps away before
// that.
void JpegDestinationWrite(j_compress_ptr p_info, uint32_t p_count) {
  JpegDestination *t_destination = reinterpret_cast<JpegDestination *>(p_info->dest);
  if (p_count != 0 && KyStreamWriteBytes(t_destination->buffer, 1, p_count, t_destination->stream) != kKyStreamDone)
    JpegRaise(reinterpret_cast<j_common_ptr>(p_info), kJpegFileWriteError);
  t_destination->byte_count += p_count;
}

boolean JpegDestinationEmpty(j_compress_ptr p_info) {
  // The library calls this with the buffer full and expects all of it written, whatever
  // free_in_buffer says.
  JpegDestinationWrite(p_info, kJpegBlockSize);
  JpegDestinationInit(p_info);
  return TRUE;
}

void JpegDestinationTerminate(j_compress_ptr p_info) {
  // The last block is seldom full: with 4000 bytes free, 96 are written.
  JpegDestinationWrite(p_info, kJpegBlockSize - static_cast<uint32_t>(p_info->dest->free_in_buffer));
}

// The bytes 01 12 read as 0x0112 big-endian and as 0x1201 little-endian.
uint16_t ReadUInt16(const uint8_t *p_bytes, bool p_big_endian) {
  return p_big_endian ? static_cast<uint16_t>(p_bytes[0] << 8 | p_bytes[1])
                      : static_cast<uint16_t>(p_bytes[1] << 8 | p_bytes[0]);
}

uint32_t ReadUInt32(const uint8_t *p_bytes, bool p_big_endian) {
  return p_big_endian ? uint32_t(p_bytes[0]) << 24 | uint32_t(p_bytes[1]) << 16 | uint32_t(p_bytes[2]) << 8 |
                            p_bytes[3]
                      : uint32_t(p_bytes[3]) << 24 | uint32_t(p_bytes[2]) << 16 | uint32_t(p_bytes[1]) << 8 |
                            p_bytes[0];
}

// Keeps the decompression object, its source and the saved markers alive from the header step to
// the destructor, because the frame step continues from where the header step stopped.
class KyJpegImageLoader : public KyImageLoader {
 public:
  explicit KyJpegImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  ~KyJpegImageLoader() override {
    // Stays false when the creation itself failed, and then there is nothing to destroy.
    if (m_created) jpeg_destroy_decompress(&m_info);
    delete m_source;
    KyMemoryFree(m_profile);
    KyBitmapDestroy(m_bitmap);
  }
  KyImageFormat getformat() const override { return kKyImageFormatJpeg; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  // Under the armed jump.
  void readheader();
  bool decode();

  jpeg_decompress_struct m_info{};
  JpegError m_error{};
  bool m_created = false;
  JpegSource *m_source = nullptr;
  // Owned; null when the file has no usable profile.
  uint8_t *m_profile = nullptr;
  uint32_t m_profile_length = 0;
  // 0 when the file gives none.
  uint32_t m_orientation = 0;
  // The CMYK samples are stored inverted.
  bool m_adobe = false;
  // The frame step's partial result.
  KyBitmap *m_bitmap = nullptr;
};

// Needs m_info.err set beforehand, as even the creation call reports errors through it.
void KyJpegImageLoader::readheader() {
  jpeg_create_decompress(&m_info);
  m_created = true;
  // Progressive and multi-scan images keep whole-image buffers; past the
  // bound the library fails (there is no backing store) instead of
  // allocating without end.
  m_info.mem->max_memory_to_use = static_cast<long>(kKyImageDecodeByteLimit);
  m_source->manager.init_source = JpegSourceInit;
  m_source->manager.fill_input_buffer = JpegSourceFill;
  m_source->manager.skip_input_data = JpegSourceSkip;
  m_source->manager.resync_to_restart = jpeg_resync_to_restart;
  m_source->manager.term_source = JpegSourceTerminate;
  // An empty buffer makes the library's first read call JpegSourceFill.
  m_source->manager.bytes_in_buffer = 0;
  m_source->manager.next_input_byte = nullptr;
  m_source->stream = getstream();
  m_source->ran_out = false;
  m_info.src = &m_source->manager;
  // Must come before jpeg_read_header, which otherwise passes over these markers without keeping
  // them. 0xFFFF keeps a whole segment, whose length field has 16 bits.
  jpeg_save_markers(&m_info, kJpegMarkerApp14, 256);
  jpeg_save_markers(&m_info, kJpegMarkerApp1, 0xFFFF);
  jpeg_save_markers(&m_info, kJpegMarkerApp2, 0xFFFF);
  jpeg_read_header(&m_info, TRUE);
  jpeg_calc_output_dimensions(&m_info);
  // The library turns YCCK into CMYK but not CMYK into RGB, so both come out as four inks and
  // decode does the rest.
  if (m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK) {
    for (jpeg_saved_marker_ptr t_marker = m_info.marker_list; t_marker != nullptr; t_marker = t_marker->next)
      if (t_marker->marker == kJpegMarkerApp14 && t_marker->data_length > 11 &&
          memcmp(t_marker->data, "Adobe", 5) == 0)
        m_adobe = true;
    m_info.out_color_space = JCS_CMYK;
  } else {
    // RGB as B, G, R, 255 bytes: the bitmap's 0xAARRGGBB words.
    m_info.out_color_space = JCS_EXT_BGRA;
  }
  // Run again because the number of output components depends on the colour space just chosen.
  jpeg_calc_output_dimensions(&m_info);
  // A failure here is not fatal: the profile stays null and the image is decoded without it.
  KyJpegReadIccProfile(&m_info, m_profile, m_profile_length);
  if (!KyJpegReadExifOrientation(&m_info, m_orientation)) m_orientation = 0;
}

bool KyJpegImageLoader::loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                                   char *&r_name, uint32_t &r_frame_count) {
  m_source = KyNew<JpegSource>();
  if (m_source == nullptr) return false;
  JpegErrorSetup(m_error);
  m_info.err = &m_error.manager;
  // This buffer is dead once the function returns, which is why loadframes arms it again.
  if (setjmp(m_error.jump) != 0) return false;
  readheader();
  if (!KyImageDecodeSizeFits(m_info.output_width, m_info.output_height)) return false;
  // Orientations 5 to 8 lay the picture on its side, so the sizes are swapped to agree with the
  // bitmap after KyBitmapApplyOrientation: 4000 by 3000 with orientation 6 is announced as 3000 by
  // 4000.
  bool t_turned = m_orientation >= 5 && m_orientation <= 8;
  r_width = t_turned ? m_info.output_height : m_info.output_width;
  r_height = t_turned ? m_info.output_width : m_info.output_height;
  r_hot_x = 0;
  r_hot_y = 0;
  r_name = nullptr;
  r_frame_count = 1;
  return true;
}

// Ink amounts to RGB, for CMYK images no profile has converted.
void JpegCmykToRgb(KyBitmap *p_bitmap) {
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_pixel = t_row[x];
      // Black sits in the top byte and scales what each ink leaves. Cyan 0, magenta 255, yellow
      // 255 and black 51 give t_k = 204, so red 204, green 0, blue 0: 0xFFCC0000.
      uint32_t t_k = 255 - (t_pixel >> 24);
      uint32_t t_red = (255 - (t_pixel & 0xFF)) * t_k / 255;
      uint32_t t_green = (255 - ((t_pixel >> 8) & 0xFF)) * t_k / 255;
      uint32_t t_blue = (255 - ((t_pixel >> 16) & 0xFF)) * t_k / 255;
      t_row[x] = 0xFF000000u | t_red << 16 | t_green << 8 | t_blue;
    }
  }
}

bool KyJpegImageLoader::decode() {
  jpeg_start_decompress(&m_info);
  if (!KyBitmapCreate(m_info.output_width, m_info.output_height, m_bitmap)) return false;
  // Scan lines land straight in the bitmap's rows: RGB comes as the
  // bitmap's words, CMYK as C, M, Y, K bytes (cyan the lowest byte).
  JSAMPROW t_rows[16];
  while (m_info.output_scanline < m_info.output_height) {
    // The library may deliver fewer rows than asked for, so each round starts again from its own
    // output_scanline.
    uint32_t t_y = m_info.output_scanline, t_count = std::min(16u, m_info.output_height - t_y);
    for (uint32_t i = 0; i < t_count; i++) t_rows[i] = reinterpret_cast<JSAMPROW>(KyBitmapRow(m_bitmap, t_y + i));
    if (jpeg_read_scanlines(&m_info, t_rows, t_count) == 0) return false;
  }
  bool t_cmyk = m_info.out_color_space == JCS_CMYK;
  if (t_cmyk && m_adobe)
    for (uint32_t y = 0; y < m_bitmap->height; y++) {
      uint32_t *t_row = KyBitmapRow(m_bitmap, y);
      // Flips all four bytes at once, 255 - v each, and comes before the profile, which is to see
      // true ink amounts.
      for (uint32_t x = 0; x < m_bitmap->width; x++) t_row[x] = ~t_row[x];
    }
  bool t_converted = false;
  if (m_profile != nullptr && Kyscreen != nullptr) {
    KyColorTransformDescription t_description{};
    t_description.kind = kKyColorSpaceIccProfile;
    t_description.profile_bytes = m_profile;
    t_description.profile_size = m_profile_length;
    // No library call stands between making and destroying the transform, so a jump cannot leak
    // it.
    KyColorTransform *t_transform = Kyscreen->createcolortransform(&t_description);
    if (t_transform != nullptr) {
      t_converted = Kyscreen->transformimagecolors(t_transform, m_bitmap);
      Kyscreen->destroycolortransform(t_transform);
    }
  }
  // Without a profile, a screen or a working transform, CMYK falls back to plain arithmetic.
  // Converted pixels must not pass through it, as they are no longer inks.
  if (t_cmyk && !t_converted) JpegCmykToRgb(m_bitmap);
  // Reads on to the end-of-image marker and so may itself run the stream dry; ran_out is tested
  // only after it.
  jpeg_finish_decompress(&m_info);
  // The data ended before the image did: what the library made of the rest
  // is filler, not the picture.
  return !m_source->ran_out;
}

bool KyJpegImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  if (!ensureheader()) return false;
  volatile bool t_done = false;  // read after a jump
  if (setjmp(m_error.jump) == 0) t_done = decode();
  // Outside the jump, since no library call is made; a failure to get memory fails the frame too.
  if (t_done && m_orientation != 0) t_done = KyBitmapApplyOrientation(m_orientation, m_bitmap);
  return KyImageSingleFrame(t_done, m_bitmap, r_frames, r_count);
}

// The compression object of one export with its error manager.
struct JpegWriter {
  jpeg_compress_struct info;
  JpegError error;
  JpegDestination destination;
  // Tells the cleanup whether the compression object exists, as an error can strike during its
  // creation.
  bool created;
};

// Under the armed jump.
void JpegWrite(JpegWriter &x_writer, const KyBitmap *p_bitmap, const KyImageExportOptions *p_options) {
  jpeg_create_compress(&x_writer.info);
  x_writer.created = true;
  x_writer.destination.manager.init_destination = JpegDestinationInit;
  x_writer.destination.manager.empty_output_buffer = JpegDestinationEmpty;
  x_writer.destination.manager.term_destination = JpegDestinationTerminate;
  x_writer.info.dest = &x_writer.destination.manager;
  x_writer.info.image_width = p_bitmap->width;
  x_writer.info.image_height = p_bitmap->height;
  // The bitmap's words as B, G, R, unused bytes; alpha is dropped.
  x_writer.info.input_components = 4;
  x_writer.info.in_color_space = JCS_EXT_BGRX;
  // Derives its settings from in_color_space, so that is set first, and overwrites the tables, so
  // the quality comes after.
  jpeg_set_defaults(&x_writer.info);
  // TRUE holds the quantisation values to 8 bits, as baseline JPEG requires.
  jpeg_set_quality(&x_writer.info, Kyjpegquality, TRUE);
  if (p_options != nullptr && (p_options->flags & kKyImageExportHasDensity) != 0) {
    // The density as a whole number kept in 16 bits.
    double t_density = p_options->density;
    // The bounds keep the conversion from double defined, and a NaN fails them too. 72.9 becomes
    // 72; a result of 0 leaves the library's default density.
    uint16_t t_dpi = t_density >= 1 && t_density < 4294967296.0
                         ? static_cast<uint16_t>(static_cast<uint32_t>(t_density))
                         : 0;
    if (t_dpi > 0) {
      // Unit 1 means dots per inch.
      x_writer.info.density_unit = 1;
      x_writer.info.X_density = t_dpi;
      x_writer.info.Y_density = t_dpi;
    }
  }
  jpeg_start_compress(&x_writer.info, TRUE);
  JSAMPROW t_rows[16];
  while (x_writer.info.next_scanline < x_writer.info.image_height) {
    uint32_t t_y = x_writer.info.next_scanline, t_count = std::min(16u, x_writer.info.image_height - t_y);
    for (uint32_t i = 0; i < t_count; i++)
      t_rows[i] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t *>(KyBitmapRow(p_bitmap, t_y + i)));
    jpeg_write_scanlines(&x_writer.info, t_rows, t_count);
  }
  // Calls JpegDestinationTerminate, without which the last partial block would not reach the
  // stream.
  jpeg_finish_compress(&x_writer.info);
}

}  // namespace

// Usable only with an error manager that lies inside a JpegError whose jump is armed. It frees
// nothing; the function that called setjmp, or the loader's destructor, does that.
void KyJpegErrorExit(j_common_ptr p_info) {
  JpegError *t_error = reinterpret_cast<JpegError *>(p_info->err);
  longjmp(t_error->jump, 1);
}

// Joins the profile's parts by their numbers, in whatever order the markers come. Any
// contradiction, such as a missing or repeated part, gives false with the outputs untouched; on
// success the caller owns the bytes.
bool KyJpegReadIccProfile(j_decompress_ptr p_info, uint8_t *&r_bytes, uint32_t &r_length) {
  // Twelve bytes of "ICC_PROFILE" with its zero, then the part's number and the number of parts.
  constexpr uint32_t kHeader = 14;
  const jpeg_saved_marker_ptr t_none = nullptr;
  jpeg_saved_marker_ptr t_parts[256];
  uint32_t t_total = 0;
  for (uint32_t i = 0; i < 256; i++) t_parts[i] = t_none;
  for (jpeg_saved_marker_ptr t_marker = p_info->marker_list; t_marker != nullptr; t_marker = t_marker->next) {
    if (t_marker->marker != kJpegMarkerApp2 || t_marker->data_length < kHeader ||
        memcmp(t_marker->data, "ICC_PROFILE", 12) != 0)
      continue;
    uint32_t t_sequence = t_marker->data[12], t_count = t_marker->data[13];
    if (t_total == 0) t_total = t_count;
    // Parts count from 1 and their number is one byte, so slot 0 of the 256 stays empty. A count
    // of 0 also fails here, as no number can satisfy both tests.
    if (t_count != t_total || t_sequence == 0 || t_sequence > t_count || t_parts[t_sequence] != nullptr) return false;
    t_parts[t_sequence] = t_marker;
  }
  if (t_total == 0) return false;
  size_t t_length = 0;
  for (uint32_t i = 1; i <= t_total; i++) {
    if (t_parts[i] == nullptr) return false;
    t_length += t_parts[i]->data_length - kHeader;
  }
  uint8_t *t_bytes;
  if (t_length == 0 || !KyMemoryAllocate(t_length, t_bytes)) return false;
  size_t t_at = 0;
  for (uint32_t i = 1; i <= t_total; i++) {
    memcpy(t_bytes + t_at, t_parts[i]->data + kHeader, t_parts[i]->data_length - kHeader);
    t_at += t_parts[i]->data_length - kHeader;
  }
  r_bytes = t_bytes;
  r_length = static_cast<uint32_t>(t_length);
  return true;
}

bool KyJpegReadExifOrientation(j_decompress_ptr p_info, uint32_t &r_orientation) {
  jpeg_saved_marker_ptr t_marker = p_info->marker_list;
  while (t_marker != nullptr && t_marker->marker != kJpegMarkerApp1) t_marker = t_marker->next;
  // Six bytes of "Exif" and two zeros, then the 8-byte TIFF header, make the least length of 14.
  if (t_marker == nullptr || t_marker->data_length < 14 || memcmp(t_marker->data, "Exif\0\0", 6) != 0) return false;
  // Offsets in the data count from here, so t_size leaves out the six bytes before it.
  const uint8_t *t_tiff = t_marker->data + 6;
  uint64_t t_size = t_marker->data_length - 6;
  bool t_big_endian;
  if (t_tiff[0] == 'I' && t_tiff[1] == 'I')
    t_big_endian = false;
  else if (t_tiff[0] == 'M' && t_tiff[1] == 'M')
    t_big_endian = true;
  else
    return false;
  if (ReadUInt16(t_tiff + 2, t_big_endian) != 42) return false;
  // Offsets are taken in 64 bits so that no value from the file can wrap
  // past the segment's end.
  uint64_t t_ifd = ReadUInt32(t_tiff + 4, t_big_endian);
  if (t_ifd + 2 > t_size) return false;
  uint64_t t_count = ReadUInt16(t_tiff + t_ifd, t_big_endian);
  // Proves the whole directory of 12-byte entries to lie inside the segment, so the loop needs no
  // further test. Three entries at offset 8 need 8 + 2 + 36 = 46 bytes.
  if (t_ifd + 2 + t_count * 12 > t_size) return false;
  for (uint64_t i = 0; i < t_count; i++) {
    const uint8_t *t_entry = t_tiff + t_ifd + 2 + i * 12;
    if (ReadUInt16(t_entry, t_big_endian) != 0x0112) continue;
    // The value follows the tag, type and count, 8 bytes in. It is not range-checked here;
    // KyBitmapApplyOrientation ignores anything but 1 to 8.
    r_orientation = ReadUInt16(t_entry + 8, t_big_endian);
    return true;
  }
  return false;
}

bool KyBitmapApplyOrientation(uint32_t p_orientation, KyBitmap *p_bitmap) {
  // The flips come before the transpose. Orientation 6 has steps 6, flip y and transpose, which
  // moves (x, y) to (h - 1 - y, x), a quarter turn clockwise.
  static const uint8_t kSteps[9] = {0, 0, 1, 3, 2, 4, 6, 7, 5};  // bit 0 flip x, bit 1 flip y, bit 2 transpose
  if (p_orientation < 1 || p_orientation > 8) return true;
  uint32_t t_steps = kSteps[p_orientation];
  uint32_t t_width = p_bitmap->width, t_height = p_bitmap->height;
  if ((t_steps & 1) != 0)
    for (uint32_t y = 0; y < t_height; y++) {
      uint32_t *t_row = KyBitmapRow(p_bitmap, y);
      // r is one past the right pixel, so a width of 0 cannot wrap; a width of 5 swaps 0 with 4
      // and 1 with 3.
      for (uint32_t l = 0, r = t_width; l + 1 < r; l++, r--) std::swap(t_row[l], t_row[r - 1]);
    }
  // The height test keeps t_height - 1 from wrapping when there are no rows.
  if ((t_steps & 2) != 0 && t_height > 1)
    for (uint32_t t = 0, b = t_height - 1; t < b; t++, b--) {
      uint32_t *t_top = KyBitmapRow(p_bitmap, t), *t_bottom = KyBitmapRow(p_bitmap, b);
      for (uint32_t x = 0; x < t_width; x++) std::swap(t_top[x], t_bottom[x]);
    }
  if ((t_steps & 4) != 0 && t_width != 0 && t_height != 0) {
    uint32_t *t_pixels;
    // The row length changes, so the transpose needs a second array. If that fails, the flips
    // already made stay in the bitmap.
    if (!KyMemoryNewArray(static_cast<size_t>(t_width) * t_height, t_pixels)) return false;
    // New row y is old column y.
    for (uint32_t y = 0; y < t_height; y++) {
      const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
      for (uint32_t x = 0; x < t_width; x++) t_pixels[static_cast<size_t>(x) * t_height + y] = t_row[x];
    }
    // Borrowed pixels are left to their owner; from here on the bitmap owns the new array, packed
    // without padding.
    if (p_bitmap->owns_pixels) KyMemoryFree(p_bitmap->pixels);
    p_bitmap->pixels = t_pixels;
    p_bitmap->owns_pixels = true;
    p_bitmap->width = t_height;
    p_bitmap->height = t_width;
    p_bitmap->stride = t_height * 4;
  }
  return true;
}

bool KyJpegImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyJpegImageLoader>(p_stream, r_loader);
}

bool KyImageExportJpeg(const KyBitmap *p_bitmap, const KyImageExportOptions *p_options, KyStream *p_stream,
                       uint32_t &r_byte_count) {
  if (p_bitmap == nullptr || p_bitmap->width == 0 || p_bitmap->height == 0) return false;
  JpegWriter *t_writer = KyNew<JpegWriter>();
  if (t_writer == nullptr) return false;
  volatile bool t_done = false;  // read after a jump
  t_writer->destination.stream = p_stream;
  JpegErrorSetup(t_writer->error);
  t_writer->info.err = &t_writer->error.manager;
  // Success and jump both arrive at the same cleanup below, with t_done telling them apart.
  if (setjmp(t_writer->error.jump) == 0) {
    JpegWrite(*t_writer, p_bitmap, p_options);
    t_done = true;
  }
  if (t_writer->created) jpeg_destroy_compress(&t_writer->info);
  if (t_done) r_byte_count = t_writer->destination.byte_count;
  delete t_writer;
  return t_done;
}
