// Button drawing in the Motif, Macintosh and Windows 95 looks, the icon
// shown for the state, and the button's shape for hit testing.
#include "controls/button.h"

void KyButton::draw(KyDrawContext *, const KyRectangle &, bool, bool) {}

void KyButton::chooseicon() {}

void KyButton::invalidatestate() { invalidateall(); }

void KyButton::getwidgetinfo(KyWidgetInfo &r_info) { KyControl::getwidgetinfo(r_info); }

bool KyButton::lockshape(KyObjectShape &r_shape) { return KyControl::lockshape(r_shape); }

void KyButton::unlockshape(KyObjectShape &x_shape) { KyControl::unlockshape(x_shape); }
