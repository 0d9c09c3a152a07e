// Stepping the frames of a multi-frame image: the "internal" timer message
// that a draw queues, one step forward or back (back and forth for
// palindromes) and the repeat counter that ends the animation after its
// passes.
#include <cstdint>

#include "core/names.h"
#include "core/screen.h"
#include "core/threads.h"
#include "images/image.h"
#include "images/image_rep.h"

namespace {

uint32_t FrameCount(KyImageRep *p_rep) { return p_rep != nullptr ? p_rep->getframecount() : 0; }

}  // namespace

uint32_t KyImage::open() {
  const bool t_first = m_open_count == 0;
  const uint32_t t_count = KyControl::open();
  // The control's first open clears the request a load or import made;
  // asked again, the first draw starts the animation.
  if (t_first && FrameCount(m_rep) > 1) {
    m_state |= kKyImageStateStartAnimation;
    m_repeat_counter = m_repeat_count;
  }
  return t_count;
}

uint32_t KyImage::close() {
  // A shown paint selection is dropped and painting committed first.
  if (getstate(kKyImageStateMagnified)) closemagnifier(true);
  endselection();
  commitediting();
  // A closed image's animation would go on queueing timers for nobody.
  if (m_open_count == 1 && Kyscreen != nullptr && m_timer_queued != 0) {
    Kyscreen->cancelmessages(this, Kyname_internal);
    KyMutexLock(Kyrenderlocks[0]);
    m_timer_queued &= static_cast<uint8_t>(~1u);
    KyMutexUnlock(Kyrenderlocks[0]);
  }
  return KyControl::close();
}

void KyImage::queueanimation(uint32_t p_duration) {
  // Workers draw too: the flag is tested and set under render lock 0 so
  // that one message is queued, whoever drew first.
  KyMutexLock(Kyrenderlocks[0]);
  const bool t_queue = (m_timer_queued & 1) == 0;
  if (t_queue) m_timer_queued |= 1;
  m_state &= ~kKyImageStateStartAnimation;
  KyMutexUnlock(Kyrenderlocks[0]);
  if (t_queue && Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_internal, p_duration);
}

void KyImage::restarttimer() {
  // Closed, nothing shows the frames: opening and drawing starts again.
  if (m_open_count == 0 || FrameCount(m_rep) <= 1) return;
  KyImageFrame t_frame{};
  uint32_t t_duration = 0;
  if (m_rep->lockframe(static_cast<uint32_t>(m_current_frame), getdevicescale(), t_frame)) {
    t_duration = t_frame.duration;
    m_rep->unlockframe(static_cast<uint32_t>(m_current_frame), t_frame);
  }
  KyMutexLock(Kyrenderlocks[0]);
  m_timer_queued |= 1;
  KyMutexUnlock(Kyrenderlocks[0]);
  if (Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_internal, t_duration);
}

void KyImage::timer(KyName *p_message, KyParameter *p_parameters) {
  if (p_message == Kyname_internal2) {
    stepmagnifier();
    return;
  }
  if (p_message != Kyname_internal) {
    KyControl::timer(p_message, p_parameters);
    return;
  }
  // While a paint selection shows, the message marches its outline.
  if (getstate(kKyImageStatePaintSelection)) {
    stepoutline();
    return;
  }
  // The message has arrived: whatever follows, none is queued any more, so
  // the next draw or restart may queue one.
  KyMutexLock(Kyrenderlocks[0]);
  m_timer_queued &= static_cast<uint8_t>(~1u);
  KyMutexUnlock(Kyrenderlocks[0]);
  // A hidden image still steps while a button or field shows it.
  if ((!isvisible() && m_users == nullptr) || m_repeat_counter == 0 || FrameCount(m_rep) <= 1) return;
  advanceframe();
  if (m_repeat_counter != 0) restarttimer();
}

void KyImage::setframe(int32_t p_frame) {
  const uint32_t t_count = FrameCount(m_rep);
  if (t_count <= 1) {
    m_current_frame = 0;
    return;
  }
  const int32_t t_last = static_cast<int32_t>(t_count > INT16_MAX ? INT16_MAX : t_count) - 1;
  const int32_t t_frame = p_frame < 0 ? 0 : p_frame > t_last ? t_last : p_frame;
  if (t_frame == m_current_frame) return;
  m_current_frame = static_cast<int16_t>(t_frame);
  notifyusers(false);
  if (m_parent != nullptr && m_open_count != 0) invalidateall();
}

void KyImage::advanceframe() {
  const uint32_t t_count = FrameCount(m_rep);
  if (t_count < 2) return;
  const int32_t t_last = static_cast<int32_t>(t_count > INT16_MAX ? INT16_MAX : t_count) - 1;
  const bool t_backwards = getstate(kKyImageStateBackwards);
  int32_t t_next = m_current_frame + (t_backwards ? -1 : 1);
  if (t_next < 0 || t_next > t_last) {
    // The end of a pass; a negative counter plays for ever.
    if (m_repeat_counter > 0) m_repeat_counter--;
    if (m_repeat_counter == 0) return;
    if (getflag(kKyImageFlagPalindrome)) {
      setstate(!t_backwards, kKyImageStateBackwards);
      t_next = t_backwards ? 1 : t_last - 1;
    } else {
      t_next = t_backwards ? t_last : 0;
    }
  }
  setframe(t_next);
}
