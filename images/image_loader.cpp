// The lazy loading shared by every image loader: the header and the frames
// are each loaded once, and a failed load makes the loader unusable.
#include "images/image_loader.h"

#include "core/memory.h"

KyImageLoader::KyImageLoader(KyStream *p_stream) : m_stream(p_stream) {}

KyImageLoader::~KyImageLoader() {
  // Untaken frames: the count is theirs only once they are loaded.
  if (m_frames != nullptr) KyBitmapFrameListDestroy(m_frames, m_frame_count);
  KyMemoryFree(m_name);
}

bool KyImageLoader::ensureheader() {
  if (m_header_loaded) return true;
  // After a failed header load each call that needs the header ends here, without touching the
  // stream again.
  if (!m_usable) return false;
  char *t_name = nullptr;
  m_header_loaded = loadheader(m_width, m_height, m_hot_x, m_hot_y, t_name, m_frame_count);
  m_usable = m_header_loaded;
  KyMemoryFree(m_name);
  // Kept even when the load failed, so that a name set before the failure is freed by the
  // destructor.
  m_name = t_name;
  return m_header_loaded;
}

bool KyImageLoader::ensureframes() {
  if (m_frames_loaded) return true;
  if (!ensureheader()) return false;
  // Loaded into locals, so that the header's frame count stands until the frames are there.
  KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  m_frames_loaded = loadframes(t_frames, t_count);
  m_usable = m_frames_loaded;
  if (m_frames_loaded) {
    m_frames = t_frames;
    m_frame_count = t_count;
  }
  return m_frames_loaded;
}

bool KyImageLoader::getframecount(uint32_t &r_count) {
  if (!ensureheader()) return false;
  r_count = m_frame_count;
  return true;
}

bool KyImageLoader::getgeometry(uint32_t &r_width, uint32_t &r_height) {
  if (!ensureheader()) return false;
  r_width = m_width;
  r_height = m_height;
  return true;
}

bool KyImageLoader::gethotspot(int32_t &r_x, int32_t &r_y) {
  if (!ensureheader()) return false;
  r_x = m_hot_x;
  r_y = m_hot_y;
  return true;
}

bool KyImageLoader::getname(const char *&r_name) {
  if (!ensureheader()) return false;
  r_name = m_name;
  return true;
}

bool KyImageLoader::takename(char *&r_name) {
  if (!ensureheader()) return false;
  r_name = m_name;
  // Forgotten here so the destructor does not free the caller's name; a second call succeeds with
  // null.
  m_name = nullptr;
  return true;
}

bool KyImageLoader::getframes(const KyBitmapFrame *&r_frames, uint32_t &r_count) {
  if (!ensureframes()) return false;
  r_frames = m_frames;
  r_count = m_frame_count;
  return true;
}

bool KyImageLoader::takeframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  if (!ensureframes()) return false;
  r_frames = m_frames;
  r_count = m_frame_count;
  // The frames still count as loaded, so nothing is decoded again: a second call succeeds with
  // null and 0, and callers must look at the count as well as the result.
  m_frames = nullptr;
  m_frame_count = 0;
  return true;
}
