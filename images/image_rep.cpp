// Reference counting, the frame cache and the loadable representation's
// decoding and locking. Every function here that reads or changes the list,
// the usage or a representation's header and frames holds Kyimagereplock
// while it does (image_rep.h says why).
#include "images/image_rep.h"

#include "core/assert.h"
#include "core/cstring.h"
#include "core/memory.h"
#include "graphics/gfx_image.h"
#include "script/global_settings.h"

// Keeps decoded frames between uses and gives them up when their total size passes a budget. A
// representation is published onto a doubly linked list, found there by key and moved to the head
// as its frames are used. The first lockframe goes through ensureframes, loadframes and setframes,
// which charges the shared usage and may start compaction. A bitmap lock takes a fresh decode
// instead, and unlocking turns that decode into drawing frames if none are held. Dropping the last
// reference unlinks the representation before its destructor returns the charged bytes.
KyCachedImageRep *Kyimagerepcachehead = nullptr;
KyCachedImageRep *Kyimagerepcachetail = nullptr;

namespace {

// What a decoded frame's bookkeeping counts beside its pixels.
enum : uint32_t { kFrameOverheadBytes = 36 };

}  // namespace

KyImageRepLock::KyImageRepLock() : m_mutex(Kyimagereplock) { KyMutexLock(m_mutex); }
KyImageRepLock::~KyImageRepLock() { KyMutexUnlock(m_mutex); }

// Reference counting.

KyImageRep::~KyImageRep() { KY_ASSERT(m_references.load() == 0); }

KyImageRep *KyImageRep::retain() {
  m_references.fetch_add(1, std::memory_order_relaxed);
  return this;
}

// The decrement both releases and acquires, so the thread that deletes sees the writes other
// threads made before dropping their references. retire() has to run before the delete, while the
// derived object is still whole, because compaction could otherwise call flushframes on a
// half-destroyed one.
void KyImageRep::release() {
  uint32_t t_before = m_references.fetch_sub(1, std::memory_order_acq_rel);
  KY_ASSERT(t_before != 0);
  if (t_before != 1) return;
  retire();
  delete this;
}

// A plain increment could revive a count that release() has already taken to 0. The exchange
// succeeds only if the count is still the one read: 1 becomes 2, and a release that follows sees 2
// and deletes nothing. A failed exchange reloads t_count, so the loop tests for 0 again.
bool KyImageRep::retainifalive() {
  uint32_t t_count = m_references.load(std::memory_order_relaxed);
  while (t_count != 0)
    if (m_references.compare_exchange_weak(t_count, t_count + 1, std::memory_order_relaxed)) return true;
  return false;
}

// The list.

KyCachedImageRep::~KyCachedImageRep() { KyImageRepCacheRemove(this); }

void KyCachedImageRep::retire() { KyImageRepCacheRemove(this); }

// Changes links only; decoded frames and their charge stay, which lets Touch move a representation
// without a new decode. With C (head), B, A and the cursor on B, unlinking B joins C to A and
// moves the cursor to C, the next one compaction would visit.
void KyCachedImageRep::unlink() {
  if (m_older != nullptr) m_older->m_newer = m_newer;
  if (m_newer != nullptr) m_newer->m_older = m_older;
  if (Kyimagerepcachehead == this) Kyimagerepcachehead = m_older;
  if (Kyimagerepcachetail == this) Kyimagerepcachetail = m_newer;
  m_older = nullptr;
  m_newer = nullptr;
  m_listed = false;
}

void KyImageRepCacheInitialize() {
  KyImageRepLock t_lock;
  Kyimagerepcachehead = nullptr;
  Kyimagerepcachetail = nullptr;
  Kyimagecacheusage = 0;
  Kyimagecachelimit = kKyImageCacheDefaultLimit;
}

// The newest listed representation with the key that p_accept takes; under
// the lock.
template <typename Accept>
KyCachedImageRep *FindListed(const char *p_key, Accept p_accept) {
  for (KyCachedImageRep *t_rep = Kyimagerepcachehead; t_rep != nullptr; t_rep = t_rep->getolder()) {
    const char *t_key = t_rep->getsearchkey();
    if (t_key != nullptr && KyCStringEqual(t_key, p_key) && p_accept(t_rep)) return t_rep;
  }
  return nullptr;
}

bool KyImageRepCacheFind(const char *p_key, KyCachedImageRep *&r_rep) {
  KyImageRepLock t_lock;
  KyCachedImageRep *t_rep = FindListed(p_key, [](KyCachedImageRep *) { return true; });
  if (t_rep != nullptr) r_rep = t_rep;
  return t_rep != nullptr;
}

bool KyImageRepCacheFindRetained(const char *p_key, KyImageRep *&r_rep) {
  KyImageRepLock t_lock;
  // The object stays valid during the test even if its count is 0, since retire() needs this same
  // lock to unlist it before the deletion.
  KyCachedImageRep *t_rep = FindListed(p_key, [](KyCachedImageRep *p_rep) { return p_rep->retainifalive(); });
  if (t_rep != nullptr) r_rep = t_rep;
  return t_rep != nullptr;
}

void KyImageRepCacheAdd(KyCachedImageRep *p_rep) {
  KyImageRepLock t_lock;
  KY_ASSERT(!p_rep->m_listed);
  p_rep->m_older = Kyimagerepcachehead;
  p_rep->m_newer = nullptr;
  if (Kyimagerepcachehead != nullptr) Kyimagerepcachehead->m_newer = p_rep;
  Kyimagerepcachehead = p_rep;
  // A null cursor means the list was empty or compaction has passed everything, so the next pass
  // starts at this entry.
  if (Kyimagerepcachetail == nullptr) Kyimagerepcachetail = p_rep;
  p_rep->m_listed = true;
}

bool KyImageRepPublish(KyCachedImageRep *p_rep, KyImageRep *&r_rep) {
  // Between the listing and the retain the count is still 0, so KyImageRepCacheFindRetained passes
  // over the new entry.
  KyImageRepCacheAdd(p_rep);
  r_rep = p_rep->retain();
  return true;
}

void KyImageRepCacheTouch(KyCachedImageRep *p_rep) {
  KyImageRepLock t_lock;
  if (!p_rep->m_listed || Kyimagerepcachehead == p_rep) return;
  p_rep->unlink();
  KyImageRepCacheAdd(p_rep);
}

void KyImageRepCacheRemove(KyCachedImageRep *p_rep) {
  KyImageRepLock t_lock;
  if (p_rep->m_listed) p_rep->unlink();
}

void KyImageRepCacheCompact() {
  KyImageRepLock t_lock;
  while (Kyimagecacheusage > Kyimagecachelimit && Kyimagerepcachetail != nullptr) {
    Kyimagerepcachetail->flushframes();
    // The cursor moves on even when a flush guard kept the frames, so the loop ends. Passed
    // entries stay listed and findable, and come before the cursor again once touched.
    Kyimagerepcachetail = Kyimagerepcachetail->m_newer;
  }
}

// Loadable representations.

KyLoadableImageRep::~KyLoadableImageRep() {
  KyImageRepLock t_lock;
  freeframes();
  KyBitmapFrameListDestroy(m_locked_frames, m_locked_count);
}

void KyLoadableImageRep::setheader(uint32_t p_width, uint32_t p_height) {
  m_width = p_width;
  m_height = p_height;
  m_header_loaded = true;
}

bool KyLoadableImageRep::getgeometry(uint32_t &r_width, uint32_t &r_height) {
  KyImageRepLock t_lock;
  if (!m_header_loaded) {
    // Locals take the result so that a failed load leaves the caller's values and the stored size
    // alone.
    uint32_t t_width = 0, t_height = 0;
    if (!loadheader(t_width, t_height)) return false;
    setheader(t_width, t_height);
  }
  r_width = m_width;
  r_height = m_height;
  return true;
}

bool KyLoadableImageRep::hasdecodedframes() const {
  KyImageRepLock t_lock;
  return m_frames != nullptr;
}

uint64_t KyLoadableImageRep::getframebytes() const {
  KyImageRepLock t_lock;
  if (m_frames == nullptr || m_frame_count == 0) return 0;
  KyGfxRaster t_raster;
  if (!KyGfxImageGetRaster(m_frames[0].image, t_raster)) return 0;
  // Widened to 64 bits before multiplying, so large images don't wrap. Three frames of stride 400
  // and height 100 count 3 x (40000 + 36) = 120108 bytes.
  return uint64_t{m_frame_count} * (uint64_t{t_raster.stride} * t_raster.height + kFrameOverheadBytes);
}

void KyLoadableImageRep::freeframes() {
  if (m_frames == nullptr) return;
  // Measured before the list is destroyed, since the size is read from the first frame's image.
  // m_frame_count is kept afterwards so that later locks can refuse a bad index without decoding.
  uint64_t t_bytes = getframebytes();
  KY_ASSERT(Kyimagecacheusage >= t_bytes);
  Kyimagecacheusage -= t_bytes;
  KyImageFrameListDestroy(m_frames, m_frame_count);
  m_frames = nullptr;
}

void KyLoadableImageRep::flushframes() {
  KyImageRepLock t_lock;
  if (m_flush_guard == 0) freeframes();
}

bool KyLoadableImageRep::setframes(KyBitmapFrame *&x_frames, uint32_t p_count, bool p_premultiplied) {
  KY_ASSERT(m_frames == nullptr && p_count != 0);
  KyImageFrame *t_frames = nullptr;
  if (!KyMemoryNewArray(p_count, t_frames)) return false;
  for (uint32_t i = 0; i < p_count; i++) {
    t_frames[i].duration = x_frames[i].duration;
    t_frames[i].x_scale = x_frames[i].x_scale;
    t_frames[i].y_scale = x_frames[i].y_scale;
    if (!KyBitmapFrameToImageFrame(x_frames[i], p_premultiplied, t_frames[i].image)) {
      // Only the i images already made are destroyed; the bitmap list stays with the caller, which
      // destroys it.
      KyImageFrameListDestroy(t_frames, i);
      return false;
    }
  }
  KyMemoryFree(x_frames);
  x_frames = nullptr;
  m_frames = t_frames;
  m_frame_count = p_count;
  m_premultiplied = p_premultiplied;

  Kyimagecacheusage += getframebytes();
  if (Kyimagecacheusage > Kyimagecachelimit) {
    // The new frames are already charged, and this representation may itself be at the cursor; the
    // guard makes flushframes leave them in place for the caller about to use them.
    m_flush_guard += 1;
    KyImageRepCacheCompact();
    m_flush_guard -= 1;
  }
  return true;
}

bool KyLoadableImageRep::ensureframes() {
  if (m_frames != nullptr) return true;
  KyBitmapFrame *t_list = nullptr;
  uint32_t t_count = 0;
  bool t_premultiplied = false;
  bool t_made = loadframes(t_list, t_count, t_premultiplied) && t_count != 0 &&
                setframes(t_list, t_count, t_premultiplied);
  // After a successful setframes t_list is null, so this disposes of a list only when a step
  // failed.
  KyBitmapFrameListDestroy(t_list, t_count);
  return t_made;
}

bool KyLoadableImageRep::lockframe(uint32_t p_index, float, KyImageFrame &r_frame) {
  KyImageRepLock t_lock;
  if (m_frame_count != 0 && p_index >= m_frame_count) return false;
  // The index is tested again because the count may only become known through the decode.
  if (!ensureframes() || p_index >= m_frame_count) return false;
  r_frame = m_frames[p_index];
  // The caller's own reference keeps the image alive if the frames are flushed once the lock is
  // dropped.
  KyGfxImageRetain(r_frame.image);
  KyImageRepCacheTouch(this);
  return true;
}

void KyLoadableImageRep::unlockframe(uint32_t, KyImageFrame &x_frame) {
  KyGfxImageRelease(x_frame.image);
  x_frame.image = nullptr;
}

bool KyLoadableImageRep::lockbitmapframe(uint32_t p_index, float, KyBitmapFrame *&r_frame) {
  KyImageRepLock t_lock;
  if (m_locked_frames != nullptr) return false;
  if (m_frame_count != 0 && p_index >= m_frame_count) return false;
  KyBitmapFrame *t_list = nullptr;
  uint32_t t_count = 0;
  bool t_premultiplied = false;
  if (!loadframes(t_list, t_count, t_premultiplied) || p_index >= t_count) {
    KyBitmapFrameListDestroy(t_list, t_count);
    return false;
  }
  m_locked_frames = t_list;
  m_locked_count = t_count;
  // The decoded frames keep their own count while they exist.
  if (m_frames == nullptr) m_frame_count = t_count;
  // Keeps the representation, which owns the locked list, alive until unlockbitmapframe drops this
  // reference.
  retain();
  r_frame = &t_list[p_index];
  return true;
}

void KyLoadableImageRep::unlockbitmapframe(uint32_t p_index, KyBitmapFrame *p_frame) {
  {
    KyImageRepLock t_lock;
    // A call that doesn't match the outstanding lock returns here, before the release() below, so
    // the reference is dropped once per lock.
    if (p_frame == nullptr || m_locked_frames == nullptr || p_index >= m_locked_count ||
        p_frame != &m_locked_frames[p_index])
      return;
    KyBitmapFrame *t_list = m_locked_frames;
    uint32_t t_count = m_locked_count;
    m_locked_frames = nullptr;
    m_locked_count = 0;
    // The bitmaps just decoded, edits and all, spare a decode for drawing.
    if (m_frames == nullptr) setframes(t_list, t_count, false);
    KyBitmapFrameListDestroy(t_list, t_count);
    KyImageRepCacheTouch(this);
  }
  // Comes last because it may delete this object; no member may be used after it.
  release();
}
