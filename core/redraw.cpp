#include "core/redraw.h"

#include "core/event_loop.h"

bool Kyredrawpending;

namespace {

uint16_t s_lock_count;
bool s_dirty;
bool s_updates_enabled = true;

void Recompute() { Kyredrawpending = s_lock_count == 0 && s_dirty && s_updates_enabled; }

}  // namespace

void KyRedrawLockScreen() {
  if (s_lock_count != UINT16_MAX) s_lock_count++;
  Recompute();
}

void KyRedrawUnlockScreen() {
  if (s_lock_count != 0) s_lock_count--;
  Recompute();
}

bool KyRedrawIsScreenLocked() { return s_lock_count > 0; }

uint16_t KyRedrawGetLockCount() { return s_lock_count; }

void KyRedrawForceUnlockScreen() {
  s_lock_count = 0;
  Recompute();
}

void KyRedrawSaveLockScreen(KyLockState &r_state) { r_state.lockscreencount = s_lock_count; }

void KyRedrawRestoreLockScreen(uint16_t p_count) {
  s_lock_count = p_count;
  Recompute();
}

void KyRedrawScheduleUpdate() {
  s_dirty = true;
  Recompute();
}

void KyRedrawDirtyAllStacks() { KyRedrawScheduleUpdate(); }

void KyRedrawUpdateScreen() {
  if (!Kyredrawpending) return;
  s_dirty = false;
  Recompute();
}
