// Stand-ins for operations of the stack view and the stack window whose own
// files come later (see the marked block of stack.h). Each keeps what the
// card operations and the stack properties need of it: values are stored
// and read back, and a window, when there is one, is made again through the
// platform's window operations. Nothing here draws.
//
// Main thread, script fiber only.
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/stack.h"

void KyStack::sizecardtocontent() {
  if (m_current_card == nullptr) return;
  m_current_card->setrect(KyRectangle{0, 0, m_rect.width, static_cast<uint16_t>(m_rect.height + m_vertical_scroll)});
}

void KyStack::dirtyall() {
  if (!isopen()) return;
  KyRectangle t_content{0, 0, m_rect.width, static_cast<uint16_t>(m_rect.height + m_vertical_scroll)};
  if (Kycontrolhooks.dirtyrect != nullptr)
    Kycontrolhooks.dirtyrect(this, t_content);
  else
    KyRedrawScheduleUpdate();
}

void KyStack::reopenwindow() {
  if (m_window == nullptr) return;
  destroywindowparts();
  if (Kyscreen != nullptr) Kyscreen->destroywindow(m_window);
  m_window = nullptr;
  KyRedrawLockScreen();
  createwindow();
  KyRedrawUnlockScreen();
  setstate(true, kKyStackStateTitleStale);
  KyRedrawScheduleUpdate();
  if (isopen() && getflag(kKyObjectFlagVisible)) showwindow(false);
}

void KyStack::setfullscreen(bool p_fullscreen) {
  setflag2(p_fullscreen, kKyStackFlag2Fullscreen);
  KyRedrawScheduleUpdate();
}

void KyStack::setfullscreenmode(uint32_t p_mode) { m_view_stand_in.fullscreen_mode = p_mode; }

void KyStack::setscalefactor(double p_factor) { m_view_stand_in.scale_factor = p_factor; }

// A cache made on: tile size 32, a limit of 32 MiB, compositor type 1.
void KyStack::setacceleratedrendering(bool p_on) {
  if (p_on && m_view_stand_in.tile_cache_type == 0) {
    m_view_stand_in.tile_cache_type = 1;
    m_view_stand_in.tile_size = 32;
    m_view_stand_in.tile_cache_limit = 32u * 1024 * 1024;
  } else if (!p_on) {
    m_view_stand_in.tile_cache_type = 0;
    m_view_stand_in.tile_size = 0;
    m_view_stand_in.tile_cache_limit = 0;
  }
  KyRedrawScheduleUpdate();
}

// Type 0 removes the cache; another makes one when there is none (tile size
// 32, a limit of 4 MiB).
void KyStack::setcompositortype(uint32_t p_type) {
  if (p_type == 0) {
    setacceleratedrendering(false);
    return;
  }
  if (m_view_stand_in.tile_cache_type == 0) {
    m_view_stand_in.tile_size = 32;
    m_view_stand_in.tile_cache_limit = 4u * 1024 * 1024;
  }
  m_view_stand_in.tile_cache_type = p_type;
  KyRedrawScheduleUpdate();
}

void KyStack::settilecachelimit(uint32_t p_bytes) {
  if (m_view_stand_in.tile_cache_type != 0) m_view_stand_in.tile_cache_limit = p_bytes;
}

void KyStack::settilesize(uint32_t p_size) {
  if (m_view_stand_in.tile_cache_type != 0) m_view_stand_in.tile_size = p_size;
}

bool KyStack::isvalidtilesize(uint32_t p_size) {
  return p_size >= 16 && p_size <= 256 && (p_size & (p_size - 1)) == 0;
}
