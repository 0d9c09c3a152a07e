#include "core/redraw.h"

#include "core/event_loop.h"
#include "core/scoped_restore.h"
#include "core/seam.h"

uint16_t Kylockscreen;
bool Kyscreendirty;
bool Kyredrawpending;

namespace {

// Set while the pass runs: drawing that ends up asking for a pass again
// (a platform redraw pumping events) must not walk the stacks twice at once.
bool s_in_pass;

void Recompute() { Kyredrawpending = Kylockscreen == 0 && Kyscreendirty; }

}  // namespace

bool KyRedrawIsScreenLocked() { return Kylockscreen != 0; }

uint16_t KyRedrawGetLockCount() { return Kylockscreen; }

void KyRedrawSaveLockScreen(KyLockState &r_state) { r_state.lockscreencount = Kylockscreen; }

void KyRedrawRestoreLockScreen(uint16_t p_count) {
  Kylockscreen = p_count;
  Recompute();
}

void KyRedrawLockScreen() {
  Kylockscreen = static_cast<uint16_t>(Kylockscreen + 1);
  Recompute();
}

void KyRedrawUnlockScreen() {
  if (Kylockscreen != 0) Kylockscreen--;
  Recompute();
}

void KyRedrawUnlockScreenWithEffects() {
  if (Kylockscreen == 0) return;
  Kylockscreen--;
  if (Kylockscreen != 0) {
    Recompute();
    return;
  }
  if (KySeam<KyRedrawServices>().haseffects()) {
    KySeam<KyRedrawServices>().runeffects();
    // The effects locked the screen again: the redraw waits for that unlock.
    if (Kylockscreen != 0) {
      Kyredrawpending = false;
      return;
    }
  }
  Recompute();
}

void KyRedrawForceUnlockScreen() {
  Kylockscreen = 0;
  Recompute();
}

void KyRedrawScheduleUpdate() {
  Kyscreendirty = true;
  Recompute();
}

void KyRedrawDirtyAllStacks() {
  KySeam<KyRedrawServices>().dirtyallstacks();
}

void KyRedrawUpdateScreen() {
  if (s_in_pass) return;
  KyScopedRestore<bool> t_in_pass(s_in_pass, true);
  // A stack whose window was opened again starts the pass over, once: a
  // window that asks for it again waits for the next pass instead of
  // recursing without end.
  for (int t_round = 0; t_round < 2; t_round++) {
    if (Kylockscreen != 0 || !Kyscreendirty) return;
    if (!KySeam<KyRedrawServices>().updatestacks()) continue;
    Kyscreendirty = false;
    Kyredrawpending = false;
    return;
  }
}
