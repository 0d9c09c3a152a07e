// Image representations and their frame cache. An image object holds no
// pixels: it holds a counted reference to a representation, which reports
// the image's size, frame count and stored compression and hands out
// frames, as graphics-library images for drawing (lockframe) or as bitmaps
// to edit (lockbitmapframe). The loadable kinds decode every frame on first
// demand and keep them; all cached representations sit on one list, most
// recently used first, and a byte budget (Kyimagecachelimit) bounds what
// their decoded frames take: past it, frames are flushed from the
// compaction cursor (the least recently used not yet passed) onwards.
//
// Threads. Render workers call getgeometry, getframecount, getcompression
// and lockframe/unlockframe (and a resampled copy decoding there locks its
// source's bitmaps); everything else (creation, bitmap locks for editing,
// prepare) is the main thread's, and the last release may come from any. Every read or change
// of the list, its cursor, the usage and a representation's header and
// frames happens under Kyimagereplock (core/threads.h), on the main thread
// too; the lock is recursive, so compaction and nested representations
// (a resampled copy decoding its source) take it again freely.
//
// Nothing that may run a script happens under the lock: a source that must
// be fetched (a URL) is fetched by prepare(), which the image object calls
// on the main thread before it draws or edits; until then its loads fail,
// and a render worker never fetches.
//
// Reference counts are atomic. A new representation starts at 0 and its
// factory takes the first reference; the release that takes the count to 0
// (on any thread) first takes the representation off the list under the
// lock, so compaction never meets one being destroyed, then deletes it.
#ifndef KY_IMAGES_IMAGE_REP_H
#define KY_IMAGES_IMAGE_REP_H

#include <atomic>
#include <cstdint>

#include "core/threads.h"
#include "images/bitmap_frames.h"
#include "images/compressed_image.h"

enum KyImageRepType : uint32_t {
  kKyImageRepTypeMutable = 1,     // being painted
  kKyImageRepTypeReferenced = 2,  // a file or URL (also the density-mapped kind)
  kKyImageRepTypeData = 3,        // encoded bytes kept in memory
  kKyImageRepTypePicture = 4,
  kKyImageRepTypeCompressed = 5,  // the legacy form
  kKyImageRepTypeResampled = 6,
};

class KyImageRep {
 public:
  KyImageRep() = default;
  virtual ~KyImageRep();
  KyImageRep(const KyImageRep &) = delete;
  KyImageRep &operator=(const KyImageRep &) = delete;

  virtual KyImageRepType gettype() const = 0;
  virtual KyImageCompression getcompression() = 0;
  // 0 when unknown.
  virtual uint32_t getframecount() = 0;
  // Main thread (or a resampled copy's decode, under the lock). A fresh
  // decode whose entry p_index the caller may edit until unlockbitmapframe
  // with the same index and pointer. One bitmap lock at a time: a second
  // before the unlock answers false.
  virtual bool lockbitmapframe(uint32_t p_index, float p_density, KyBitmapFrame *&r_frame) = 0;
  virtual void unlockbitmapframe(uint32_t p_index, KyBitmapFrame *p_frame) = 0;
  // Any thread. A copy of a decoded frame with its image retained; p_density
  // is the scale the caller draws at.
  virtual bool lockframe(uint32_t p_index, float p_density, KyImageFrame &r_frame) = 0;
  virtual void unlockframe(uint32_t p_index, KyImageFrame &x_frame) = 0;
  virtual bool getgeometry(uint32_t &r_width, uint32_t &r_height) = 0;
  // Main thread, before the image is drawn or edited: fetches a source that
  // cannot be fetched under the lock. Nothing for most kinds.
  virtual void prepare() {}

  KyImageRep *retain();
  void release();
  uint32_t getreferencecount() const { return m_references.load(std::memory_order_relaxed); }

 protected:
  // The last release, before the deletion: take the representation out of
  // what other threads can reach.
  virtual void retire() {}
  // A reference from a shared list: one unless the count is already 0.
  bool retainifalive();
  friend bool KyImageRepCacheFindRetained(const char *p_key, KyImageRep *&r_rep);

 private:
  std::atomic<uint32_t> m_references{0};
};

// A representation on the cache list.
class KyCachedImageRep : public KyImageRep {
 public:
  ~KyCachedImageRep() override;

  // The key KyImageRepCacheFind finds it under; null: not findable.
  virtual const char *getsearchkey() const { return nullptr; }
  // The bytes its decoded frames count against the budget.
  virtual uint64_t getframebytes() const = 0;
  // Gives the decoded frames up (under the lock).
  virtual void flushframes() = 0;

  KyCachedImageRep *getolder() const { return m_older; }
  KyCachedImageRep *getnewer() const { return m_newer; }

 protected:
  void retire() override;

 private:
  friend void KyImageRepCacheAdd(KyCachedImageRep *p_rep);
// What every factory does with what it made: lists it and answers it with
// its first reference (true).
bool KyImageRepPublish(KyCachedImageRep *p_rep, KyImageRep *&r_rep);
  friend void KyImageRepCacheTouch(KyCachedImageRep *p_rep);
  friend void KyImageRepCacheRemove(KyCachedImageRep *p_rep);
  friend void KyImageRepCacheCompact();
  void unlink();

  KyCachedImageRep *m_older = nullptr;
  KyCachedImageRep *m_newer = nullptr;
  bool m_listed = false;
};

// A representation that decodes all its frames on demand and keeps them.
class KyLoadableImageRep : public KyCachedImageRep {
 public:
  ~KyLoadableImageRep() override;

  bool lockbitmapframe(uint32_t p_index, float p_density, KyBitmapFrame *&r_frame) override;
  void unlockbitmapframe(uint32_t p_index, KyBitmapFrame *p_frame) override;
  bool lockframe(uint32_t p_index, float p_density, KyImageFrame &r_frame) override;
  void unlockframe(uint32_t p_index, KyImageFrame &x_frame) override;
  bool getgeometry(uint32_t &r_width, uint32_t &r_height) override;

  // Frame count x (stride x height + 36) of the first decoded frame.
  uint64_t getframebytes() const override;
  void flushframes() override;

  // Whether decoded frames are held (for callers that show the cache).
  bool hasdecodedframes() const;

 protected:
  // Under the lock. The header's width and height; false leaves it to be
  // tried again by the next call.
  virtual bool loadheader(uint32_t &r_width, uint32_t &r_height) = 0;
  // Under the lock. A new list of every frame (at least one), passed to the
  // caller, and whether its bitmaps are premultiplied.
  virtual bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) = 0;

  // Under the lock: a decode that learnt the size sets the header.
  void setheader(uint32_t p_width, uint32_t p_height);
  bool isheaderloaded() const { return m_header_loaded; }

 private:
  bool ensureframes();
  // Makes the decoded frames from the list, consuming its bitmaps; on
  // success the list is freed and x_frames null. Charges the bytes and
  // compacts (sparing this representation) past the budget.
  bool setframes(KyBitmapFrame *&x_frames, uint32_t p_count, bool p_premultiplied);
  void freeframes();

  bool m_header_loaded = false;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  // While non-zero the decoded frames may not be flushed.
  uint32_t m_flush_guard = 0;
  KyBitmapFrame *m_locked_frames = nullptr;
  uint32_t m_locked_count = 0;
  KyImageFrame *m_frames = nullptr;
  // Entries of the decoded frames (or of the last decode); 0 before any.
  uint32_t m_frame_count = 0;
  bool m_premultiplied = false;
};

// The list and the cursor; read and changed under Kyimagereplock. The usage
// and the budget are Kyimagecacheusage and Kyimagecachelimit
// (script/global_settings.h).
extern KyCachedImageRep *Kyimagerepcachehead;
extern KyCachedImageRep *Kyimagerepcachetail;

// Empties the list (head, cursor and usage) and sets the budget to 256 MiB.
// Once, at start-up, before any image is loaded.
void KyImageRepCacheInitialize();
// The newest listed representation whose search key is p_key byte for byte;
// not retained.
bool KyImageRepCacheFind(const char *p_key, KyCachedImageRep *&r_rep);
// The same, retained, passing over one whose last reference is going.
bool KyImageRepCacheFindRetained(const char *p_key, KyImageRep *&r_rep);
void KyImageRepCacheAdd(KyCachedImageRep *p_rep);
// What every factory does with what it made: lists it and answers it with
// its first reference (true).
bool KyImageRepPublish(KyCachedImageRep *p_rep, KyImageRep *&r_rep);
void KyImageRepCacheTouch(KyCachedImageRep *p_rep);
void KyImageRepCacheRemove(KyCachedImageRep *p_rep);
// Flushes from the cursor on, moving it newer, until the usage is within
// the budget or the cursor has passed every representation.
void KyImageRepCacheCompact();

// Holds Kyimagereplock for a scope.
class KyImageRepLock {
 public:
  KyImageRepLock();
  ~KyImageRepLock();
  KyImageRepLock(const KyImageRepLock &) = delete;
  KyImageRepLock &operator=(const KyImageRepLock &) = delete;

 private:
  KyMutex *m_mutex;
};

#endif
