// Resampled copies of another representation: each frame is taken from a
// fresh bitmap decode of the source at the density the new size asks for,
// resampled and flipped. Decoding from drawing runs under the lock, which
// the source's bitmap locks take again.
#include <algorithm>

#include "core/memory.h"
#include "images/image_rep_kinds.h"
#include "images/pixel_algorithms.h"

namespace {

enum : uint32_t { kResampleQualityCubic = 2 };

}  // namespace

KyResampledImageRep::~KyResampledImageRep() {
  if (m_source != nullptr) m_source->release();
}

bool KyResampledImageRep::matches(uint32_t p_width, uint32_t p_height, bool p_flip_horizontal, bool p_flip_vertical,
                                  const KyImageRep *p_source) const {
  return m_width == p_width && m_height == p_height && m_flip_horizontal == p_flip_horizontal &&
         m_flip_vertical == p_flip_vertical && m_source == p_source;
}

bool KyResampledImageRep::loadheader(uint32_t &r_width, uint32_t &r_height) {
  r_width = m_width;
  r_height = m_height;
  return true;
}

// Each source frame comes from a fresh decode of the source, whose bitmap
// lock is given back whatever the resample did.
bool KyResampledImageRep::resampleframe(uint32_t p_index, float p_density, KyBitmapFrame &r_frame) {
  KyBitmapFrame *t_source = nullptr;
  if (!m_source->lockbitmapframe(p_index, p_density, t_source)) return false;
  r_frame.duration = t_source->duration;
  bool t_made = KyBitmapResample(t_source->bitmap, m_width, m_height, kResampleQualityCubic, r_frame.bitmap);
  if (t_made) KyBitmapFlip(r_frame.bitmap, m_flip_horizontal, m_flip_vertical);
  m_source->unlockbitmapframe(p_index, t_source);
  return t_made;
}

bool KyResampledImageRep::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) {
  uint32_t t_source_width, t_source_height;
  if (!m_source->getgeometry(t_source_width, t_source_height) || t_source_width == 0 || t_source_height == 0)
    return false;
  uint32_t t_count = m_source->getframecount();
  KyBitmapFrame *t_frames = nullptr;
  if (t_count == 0 || !KyMemoryNewArray(t_count, t_frames)) return false;
  float t_density = std::max(static_cast<float>(m_width) / static_cast<float>(t_source_width),
                             static_cast<float>(m_height) / static_cast<float>(t_source_height));
  for (uint32_t i = 0; i < t_count; i++) {
    if (!resampleframe(i, t_density, t_frames[i])) {
      KyBitmapFrameListDestroy(t_frames, t_count);
      return false;
    }
  }
  r_frames = t_frames;
  r_count = t_count;
  r_premultiplied = false;
  return true;
}

bool KyImageRepCreateResampled(uint32_t p_width, uint32_t p_height, bool p_flip_horizontal, bool p_flip_vertical,
                               KyImageRep *p_source, KyImageRep *&r_rep) {
  KyResampledImageRep *t_rep = KyNew<KyResampledImageRep>();
  if (t_rep == nullptr) return false;
  t_rep->m_width = p_width;
  t_rep->m_height = p_height;
  t_rep->m_flip_horizontal = p_flip_horizontal;
  t_rep->m_flip_vertical = p_flip_vertical;
  t_rep->m_source = p_source->retain();
  return KyImageRepPublish(t_rep, r_rep);
}
