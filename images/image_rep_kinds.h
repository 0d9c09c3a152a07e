// The kinds of image representation and the factories that make them. Two
// kinds decode through the image loaders (a file or URL, and encoded bytes
// kept in a stack); a picture is only measured and drawn as a picture; the
// legacy compressed form and resampled copies make their own frames; and a
// density-mapped representation holds no frames but picks, for each
// request, the best of the files of one image made for different display
// scales ("name@2x.png" beside "name.png").
//
// Every factory puts its result at the head of the cache list and answers
// it with one reference; false only when memory runs out. Factories run on
// the main thread.
#ifndef KY_IMAGES_IMAGE_REP_KINDS_H
#define KY_IMAGES_IMAGE_REP_KINDS_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/stream.h"
#include "images/image_rep.h"

class KyDrawContext;

// An owned copy of encoded bytes, read through a memory stream.
class KyImageRepBytes {
 public:
  KyImageRepBytes() = default;
  ~KyImageRepBytes();
  KyImageRepBytes(const KyImageRepBytes &) = delete;
  KyImageRepBytes &operator=(const KyImageRepBytes &) = delete;

  // False when memory runs out (nothing held then).
  bool copy(const uint8_t *p_bytes, uint32_t p_length);
  // The block passes to the holder.
  void adopt(uint8_t *p_bytes, uint32_t p_length);
  void swap(KyImageRepBytes &x_other);
  bool isempty() const { return m_bytes == nullptr; }
  const uint8_t *data() const { return m_bytes; }
  uint32_t length() const { return m_length; }
  // Null when out of memory.
  KyStream *openstream() const;

 private:
  uint8_t *m_bytes = nullptr;
  uint32_t m_length = 0;
};

// Encoded image data read through the loaders.
class KyEncodedImageRep : public KyLoadableImageRep {
 public:
  KyImageCompression getcompression() override;
  uint32_t getframecount() override;

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override;
  // Under the lock: a stream over the encoded bytes (the caller closes it).
  virtual bool opensource(KyStream *&r_stream) = 0;

 private:
  KyImageCompression m_compression = kKyImageCompressionNone;
  uint32_t m_header_frame_count = 0;
};

// A file, or a URL fetched once by prepare() on the main thread.
class KyReferencedImageRep final : public KyEncodedImageRep {
 public:
  ~KyReferencedImageRep() override;
  KyImageRepType gettype() const override { return kKyImageRepTypeReferenced; }
  const char *getsearchkey() const override { return m_key; }
  const char *getpath() const { return m_path; }
  // Fetches the path as a URL when it is no file that may be read, once in
  // the representation's life whatever the outcome.
  void prepare() override;

 protected:
  bool opensource(KyStream *&r_stream) override;

 private:
  friend bool KyImageRepCreateReferenced(const char *p_path, const char *p_key, KyImageRep *&r_rep);
  bool fetchedflag() const;

  char *m_path = nullptr;
  char *m_key = nullptr;
  KyImageRepBytes m_fetched;
  enum : uint8_t { kFlagFetched = 1 };
  uint8_t m_flags = 0;
};

// Encoded GIF, PNG or JPEG bytes kept with the image.
class KyDataImageRep final : public KyEncodedImageRep {
 public:
  KyImageRepType gettype() const override { return kKyImageRepTypeData; }
  // The encoded bytes, as a stack file keeps them.
  const KyImageRepBytes &getbytes() const { return m_bytes; }

 protected:
  bool opensource(KyStream *&r_stream) override;

 private:
  friend bool KyImageRepCreateWithData(const uint8_t *p_bytes, uint32_t p_length, KyImageRep *&r_rep);
  KyImageRepBytes m_bytes;
};

// Placeable WMF, EMF or PICT bytes: measured, never decoded, drawn as a
// picture.
class KyPictureImageRep final : public KyLoadableImageRep {
 public:
  KyImageRepType gettype() const override { return kKyImageRepTypePicture; }
  KyImageCompression getcompression() override { return kKyImageCompressionPicture; }
  uint32_t getframecount() override { return 1; }
  const KyImageRepBytes &getbytes() const { return m_bytes; }
  // Hands the bytes to the context, which keeps pictures only when it
  // records (for printing). The context takes one rectangle, the target.
  bool draw(KyDrawContext &p_context, bool p_copy, const KyRectangle &p_source, const KyRectangle &p_target);

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height) override;
  bool loadframes(KyBitmapFrame *&, uint32_t &, bool &) override { return false; }

 private:
  friend bool KyImageRepCreatePicture(const uint8_t *p_bytes, uint32_t p_length, KyImageRep *&r_rep);
  KyImageRepBytes m_bytes;
};

// The legacy compressed form.
class KyCompressedImageRep final : public KyLoadableImageRep {
 public:
  ~KyCompressedImageRep() override;
  KyImageRepType gettype() const override { return kKyImageRepTypeCompressed; }
  KyImageCompression getcompression() override { return kKyImageCompressionNone; }
  uint32_t getframecount() override { return 1; }
  // The record the representation decodes, as a stack file keeps it.
  const KyCompressedImage *getrecord() const { return m_record; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override;

 private:
  friend bool KyImageRepCreateCompressed(const KyCompressedImage *p_record, KyImageRep *&r_rep);
  KyCompressedImage *m_record = nullptr;
};

// Another representation's frames at a size, optionally flipped.
class KyResampledImageRep final : public KyLoadableImageRep {
 public:
  ~KyResampledImageRep() override;
  KyImageRepType gettype() const override { return kKyImageRepTypeResampled; }
  KyImageCompression getcompression() override { return m_source->getcompression(); }
  uint32_t getframecount() override { return m_source->getframecount(); }
  void prepare() override { m_source->prepare(); }
  bool matches(uint32_t p_width, uint32_t p_height, bool p_flip_horizontal, bool p_flip_vertical,
               const KyImageRep *p_source) const;

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override;

 private:
  friend bool KyImageRepCreateResampled(uint32_t p_width, uint32_t p_height, bool p_flip_horizontal,
                                        bool p_flip_vertical, KyImageRep *p_source, KyImageRep *&r_rep);
  bool resampleframe(uint32_t p_index, float p_density, KyBitmapFrame &r_frame);

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bool m_flip_horizontal = false;
  bool m_flip_vertical = false;
  KyImageRep *m_source = nullptr;  // retained
};

// One image in files for several display scales; every request goes to the
// variant that suits its density. The variants are listed themselves, so
// this one counts no bytes and flushes nothing.
class KyDensityMappedImageRep final : public KyCachedImageRep {
 public:
  ~KyDensityMappedImageRep() override;
  KyImageRepType gettype() const override { return kKyImageRepTypeReferenced; }
  KyImageCompression getcompression() override;
  uint32_t getframecount() override;
  bool lockbitmapframe(uint32_t p_index, float p_density, KyBitmapFrame *&r_frame) override;
  void unlockbitmapframe(uint32_t p_index, KyBitmapFrame *p_frame) override;
  bool lockframe(uint32_t p_index, float p_density, KyImageFrame &r_frame) override;
  void unlockframe(uint32_t p_index, KyImageFrame &x_frame) override;
  // The logical size: the density-1 variant's pixels over its scale, at
  // least 1 by 1.
  bool getgeometry(uint32_t &r_width, uint32_t &r_height) override;
  void prepare() override;
  const char *getsearchkey() const override { return m_key; }
  uint64_t getframebytes() const override { return 0; }
  void flushframes() override {}

  uint32_t getvariantcount() const { return m_count; }
  KyImageRep *getvariant(uint32_t p_index) const { return m_variants[p_index]; }
  float getvariantscale(uint32_t p_index) const { return m_scales[p_index]; }

 private:
  friend bool KyDensityMappedImageRepCreate(const char *p_key, KyImageRep *const *p_variants,
                                            const float *p_scales, uint32_t p_count, KyImageRep *&r_rep);
  uint32_t choosevariant(float p_density) const;

  KyImageRep **m_variants = nullptr;  // each retained
  float *m_scales = nullptr;
  uint32_t m_count = 0;
  bool m_bitmap_locked = false;
  uint32_t m_locked_variant = 0;
  char *m_key = nullptr;
};

bool KyImageRepCreateReferenced(const char *p_path, const char *p_key, KyImageRep *&r_rep);
// The listed one with the key p_path, retained, or a new one (for URLs).
bool KyImageRepGetReferenced(const char *p_path, KyImageRep *&r_rep);
bool KyImageRepCreateWithData(const uint8_t *p_bytes, uint32_t p_length, KyImageRep *&r_rep);
bool KyImageRepCreatePicture(const uint8_t *p_bytes, uint32_t p_length, KyImageRep *&r_rep);
bool KyImageRepCreateCompressed(const KyCompressedImage *p_record, KyImageRep *&r_rep);
bool KyImageRepCreateResampled(uint32_t p_width, uint32_t p_height, bool p_flip_horizontal, bool p_flip_vertical,
                               KyImageRep *p_source, KyImageRep *&r_rep);
// Over p_count variants (at least one) in ascending scale, each retained.
bool KyDensityMappedImageRepCreate(const char *p_key, KyImageRep *const *p_variants, const float *p_scales,
                                   uint32_t p_count, KyImageRep *&r_rep);

// The display scales and the file-name suffixes that name them; the first
// suffix of a row is its canonical one, and rows ascend.
struct KyImageDensityRow {
  float scale;
  const char *suffixes[2];  // the second may be null
};
enum : uint32_t { kKyImageDensityRowCount = 7 };
extern const KyImageDensityRow Kyimagedensitytable[kKyImageDensityRowCount];

// Splits a path into base, density suffix and extension ("a/b@2x.png":
// "a/b", scale 2, ".png"); an unmatched suffix stays in the base. Base and
// extension are new strings (KyMemoryFree).
bool KyImagePathSplitDensity(const char *p_path, char *&r_base, char *&r_extension, bool &r_has_suffix,
                             float &r_scale);
// The representation of the file of one scale (found under the canonical
// name first), or true with null when no file of that scale exists.
bool KyImageRepCreateForDensity(const char *p_base, const char *p_extension, float p_scale, KyImageRep *&r_rep);
// The representation for an absolute file path, through its density
// variants; true with null when no file of the image exists.
bool KyImageRepCreateForFile(const char *p_path, KyImageRep *&r_rep);

#endif
