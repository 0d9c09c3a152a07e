// The representation kinds that hold their source: encoded files, URLs and
// bytes decoded through the loaders, pictures and the legacy compressed
// form; and the factories that list them.
#include "images/image_rep_kinds.h"

#include <utility>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/paths.h"
#include "graphics/draw_context.h"
#include "images/image_loader.h"
#include "services/files.h"
#include "services/security.h"

namespace {

// Lists a representation that holds a copy of the bytes, or frees it.
bool PublishHolding(KyCachedImageRep *p_rep, KyImageRepBytes &x_held, const uint8_t *p_bytes, uint32_t p_length,
                    KyImageRep *&r_rep) {
  // x_held is a member of p_rep, so deleting the representation also frees whatever it holds;
  // x_held must not be used after that.
  if (!x_held.copy(p_bytes, p_length)) {
    delete p_rep;
    return false;
  }
  return KyImageRepPublish(p_rep, r_rep);
}

// A format with no matching compression is reported as none rather than as an error.
KyImageCompression CompressionOf(KyImageFormat p_format) {
  KyImageCompression t_compression;
  return KyImageFormatToCompression(p_format, t_compression) ? t_compression : kKyImageCompressionNone;
}

// Image data is bytes: a "file:" URL is read as "binfile:" would be, so that
// line endings and NULs in it are not turned into text.
bool UrlForImage(const char *p_path, char *&r_url) {
  // sizeof counts the closing NUL, so sizeof kFile - 1 is 5, the index just past the prefix:
  // "file:/a/b.png" becomes "binfile:/a/b.png". A bare "file:" has nothing after it and is copied
  // unchanged.
  static const char kFile[] = "file:";
  if (KyCStringBeginsWithCaseless(p_path, kFile) && p_path[sizeof kFile - 1] != '\0')
    return KyCStringFormat(r_url, "binfile:%s", p_path + sizeof kFile - 1);
  return KyCStringClone(p_path, r_url);
}

}  // namespace

// Held bytes.

KyImageRepBytes::~KyImageRepBytes() { KyMemoryFree(m_bytes); }

bool KyImageRepBytes::copy(const uint8_t *p_bytes, uint32_t p_length) {
  void *t_copy = nullptr;
  if (!KyMemoryAllocateCopy(p_bytes, p_length, t_copy)) return false;
  // The old block is replaced only once the new copy exists, so a failed copy leaves the held
  // bytes as they were.
  adopt(static_cast<uint8_t *>(t_copy), p_length);
  return true;
}

// Frees the block held so far, so p_bytes must not be that same block. A null pointer forces the
// length to 0, which keeps data() and length() in step.
void KyImageRepBytes::adopt(uint8_t *p_bytes, uint32_t p_length) {
  KyMemoryFree(m_bytes);
  m_bytes = p_bytes;
  m_length = p_bytes != nullptr ? p_length : 0;
}

void KyImageRepBytes::swap(KyImageRepBytes &x_other) {
  std::swap(m_bytes, x_other.m_bytes);
  std::swap(m_length, x_other.m_length);
}

KyStream *KyImageRepBytes::openstream() const {
  return KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(m_bytes), m_length));
}

// Encoded representations.

bool KyEncodedImageRep::loadheader(uint32_t &r_width, uint32_t &r_height) {
  KyStream *t_stream = nullptr;
  if (!opensource(t_stream)) return false;
  KyImageLoader *t_loader = nullptr;
  bool t_read = false;
  if (KyImageLoaderCreateForStream(t_stream, t_loader)) {
    m_compression = CompressionOf(t_loader->getformat());
    // The frame count is stored along with the size because getframecount() answers from it; the
    // header counts as read only if both succeed.
    t_read = t_loader->getgeometry(r_width, r_height) && t_loader->getframecount(m_header_frame_count);
    // The loader was made over the stream, so it goes before the stream is closed.
    delete t_loader;
  }
  KyStreamClose(t_stream);
  return t_read;
}

bool KyEncodedImageRep::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) {
  KyStream *t_stream = nullptr;
  if (!opensource(t_stream)) return false;
  KyImageLoader *t_loader = nullptr;
  KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  KyImageFormat t_format = kKyImageFormatUnknown;
  bool t_taken = false;
  if (KyImageLoaderCreateForStream(t_stream, t_loader)) {
    t_format = t_loader->getformat();
    // Taking the frames moves them out of the loader, so they outlive its deletion and are this
    // method's to destroy on failure.
    t_taken = t_loader->takeframes(t_frames, t_count);
    delete t_loader;
  }
  KyStreamClose(t_stream);
  // A list whose first frame has no bitmap is refused, since the size below is read from that
  // frame.
  if (!t_taken || t_count == 0 || t_frames[0].bitmap == nullptr) {
    KyBitmapFrameListDestroy(t_frames, t_count);
    return false;
  }
  // A single frame is drawn at its own size; the scales of a longer list are left as the loader
  // set them.
  if (t_count == 1) t_frames[0].x_scale = t_frames[0].y_scale = 1.0f;
  // The decoded size, count and format become the header too, so later questions agree with the
  // frames and need no second read.
  setheader(t_frames[0].bitmap->width, t_frames[0].bitmap->height);
  m_header_frame_count = t_count;
  m_compression = CompressionOf(t_format);
  r_frames = t_frames;
  r_count = t_count;
  r_premultiplied = false;
  return true;
}

KyImageCompression KyEncodedImageRep::getcompression() {
  KyImageRepLock t_lock;
  // Until a header has been loaded the source is identified afresh on each call. A URL can
  // therefore answer none before prepare() has fetched it and its real compression afterwards.
  if (isheaderloaded()) return m_compression;
  KyStream *t_stream = nullptr;
  if (!opensource(t_stream)) return m_compression;
  KyImageFormat t_format;
  if (KyImageLoaderIdentify(t_stream, t_format)) m_compression = CompressionOf(t_format);
  KyStreamClose(t_stream);
  return m_compression;
}

uint32_t KyEncodedImageRep::getframecount() {
  KyImageRepLock t_lock;
  uint32_t t_width, t_height;
  // The size is thrown away; asking for it gets the header loaded, which fills in
  // m_header_frame_count. An unreadable image has 0 frames.
  return getgeometry(t_width, t_height) ? m_header_frame_count : 0;
}

// Files and URLs.

KyReferencedImageRep::~KyReferencedImageRep() {
  KyMemoryFree(m_path);
  KyMemoryFree(m_key);
}

bool KyReferencedImageRep::fetchedflag() const { return (m_flags & kFlagFetched) != 0; }

bool KyReferencedImageRep::opensource(KyStream *&r_stream) {
  // The permission is checked at each open, and a readable file wins over fetched bytes. The open
  // uses m_path, which may differ from the key m_key.
  if (KySecureModeCanAccessDisk()) {
    r_stream = KySystemOpenFile(m_path, "rb", true, 0);
    if (r_stream != nullptr) return true;
  }
  if (m_fetched.isempty()) return false;
  r_stream = m_fetched.openstream();
  return r_stream != nullptr;
}

void KyReferencedImageRep::prepare() {
  // Only this thread sets the flag, so it may be read without the lock.
  if (fetchedflag()) return;
  // This return leaves the flag clear, so a file that is gone by a later prepare() can still be
  // tried as a URL.
  if (KySecureModeCanAccessDisk() && KySystemFileExists(m_path, true)) return;

  KyImageRepBytes t_bytes;
  char *t_url = nullptr;
  // The fetch may run the getURL handler, so never under the lock; and the
  // handler may drop the image that holds this representation.
  retain();
  if (KyUrlIsValid(KyStringSliceFromCString(m_path)) && UrlForImage(m_path, t_url)) {
    KyEvalContext t_context;
    if (t_context.copycstring(t_url)) {
      KyUrlGet(t_context);
      if (t_context.ensurestring()) {
        KyStringSlice t_data = t_context.getstring();
        // Copied while t_context still exists, as the slice points at text the context holds. An
        // empty result leaves t_bytes empty, and opensource() then fails.
        if (t_data.length != 0) t_bytes.copy(reinterpret_cast<const uint8_t *>(t_data.chars), t_data.length);
      }
    }
  }
  KyMemoryFree(t_url);
  {
    KyImageRepLock t_lock;
    // Set even when nothing was fetched, so a bad URL is not fetched again at each prepare(). Flag
    // and bytes change under one lock, so a decode on another thread sees the bytes whole or not
    // at all.
    m_flags |= kFlagFetched;
    m_fetched.swap(t_bytes);
  }
  // Last, and outside the lock's block, because it may drop the final reference; no member may be
  // touched after it.
  release();
}

// Makes a new representation without looking for a listed one, so callers search the cache first.
// The file is not opened here, and a bad path shows only when the image is loaded.
bool KyImageRepCreateReferenced(const char *p_path, const char *p_key, KyImageRep *&r_rep) {
  KyReferencedImageRep *t_rep = KyNew<KyReferencedImageRep>();
  if (t_rep == nullptr) return false;
  if (!KyCStringClone(p_path, t_rep->m_path) || !KyCStringClone(p_key, t_rep->m_key)) {
    delete t_rep;
    return false;
  }
  return KyImageRepPublish(t_rep, r_rep);
}

bool KyImageRepGetReferenced(const char *p_path, KyImageRep *&r_rep) {
  return KyImageRepCacheFindRetained(p_path, r_rep) || KyImageRepCreateReferenced(p_path, p_path, r_rep);
}

// Bytes kept with the image.

bool KyDataImageRep::opensource(KyStream *&r_stream) {
  // The bytes are already in memory, so neither disk permission nor prepare() plays a part.
  r_stream = m_bytes.openstream();
  return r_stream != nullptr;
}

bool KyImageRepCreateWithData(const uint8_t *p_bytes, uint32_t p_length, KyImageRep *&r_rep) {
  KyDataImageRep *t_rep = KyNew<KyDataImageRep>();
  return t_rep != nullptr && PublishHolding(t_rep, t_rep->m_bytes, p_bytes, p_length, r_rep);
}

// Pictures.

bool KyPictureImageRep::loadheader(uint32_t &r_width, uint32_t &r_height) {
  KyStream *t_stream = m_bytes.openstream();
  if (t_stream == nullptr) return false;
  // Only the size is read; the bytes stay encoded, and draw() passes them on whole.
  bool t_measured = KyImageGetPictureSize(t_stream, r_width, r_height);
  KyStreamClose(t_stream);
  return t_measured;
}

bool KyPictureImageRep::draw(KyDrawContext &p_context, bool p_copy, const KyRectangle &,
                             const KyRectangle &p_target) {
  p_context.drawpicture(m_bytes.data(), m_bytes.length(), p_copy, p_target);
  return true;
}

bool KyImageRepCreatePicture(const uint8_t *p_bytes, uint32_t p_length, KyImageRep *&r_rep) {
  KyPictureImageRep *t_rep = KyNew<KyPictureImageRep>();
  return t_rep != nullptr && PublishHolding(t_rep, t_rep->m_bytes, p_bytes, p_length, r_rep);
}

// The legacy compressed form.

KyCompressedImageRep::~KyCompressedImageRep() { KyCompressedImageDestroy(m_record); }

// The record carries its size, so measuring needs no decompression and can't fail.
bool KyCompressedImageRep::loadheader(uint32_t &r_width, uint32_t &r_height) {
  r_width = m_record->width;
  r_height = m_record->height;
  return true;
}

bool KyCompressedImageRep::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) {
  KyBitmapFrame *t_frames = nullptr;
  if (!KyMemoryNewArray(1, t_frames)) return false;
  if (!KyCompressedImageDecompress(m_record, t_frames[0].bitmap)) {
    // No bitmap was made, so only the one-element array is freed; the outputs are written on
    // success alone.
    KyMemoryFree(t_frames);
    return false;
  }
  t_frames[0].x_scale = t_frames[0].y_scale = 1.0f;
  r_frames = t_frames;
  r_count = 1;
  r_premultiplied = false;
  return true;
}

bool KyImageRepCreateCompressed(const KyCompressedImage *p_record, KyImageRep *&r_rep) {
  KyCompressedImageRep *t_rep = KyNew<KyCompressedImageRep>();
  if (t_rep == nullptr) return false;
  // The record is copied, so the caller keeps its own and may change or free it afterwards.
  if (!KyCompressedImageCopy(p_record, t_rep->m_record)) {
    delete t_rep;
    return false;
  }
  return KyImageRepPublish(t_rep, r_rep);
}
