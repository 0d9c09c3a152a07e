// The engine's 29 cursors (Kycursors), which the screen rebuilds in
// resetcursors, and what an image may be when it becomes a cursor.
//
// A table entry is owned by the screen: only KyScreen::freecursor frees it,
// and the dispatcher forgets every reference to the old entries before a
// rebuild (KyDispatcher::clearcursors). Main thread only.
#ifndef KY_CORE_CURSORS_H
#define KY_CORE_CURSORS_H

#include <cstdint>

#include "core/screen_types.h"

enum : uint32_t { kKyCursorCount = 29 };

// The system cursor ids a cursor record of the system kind carries.
enum : int32_t {
  kKySystemCursorHidden = -1,
  kKySystemCursorArrow = 32512,
  kKySystemCursorIBeam = 32513,
  kKySystemCursorWait = 32514,
  kKySystemCursorCross = 32515,
  kKySystemCursorSize = 32640,
};

// The default system cursor of each engine cursor index; 0 is no cursor.
// Indexes past the table answer 0.
int32_t KyCursorDefaultSystemId(uint32_t p_index);

extern KyCursor *Kycursors[kKyCursorCount];
// The size an image is scaled to when it becomes a cursor.
extern uint16_t Kycursorsize;
// Whether cursors may have colours, and alpha; without alpha, whether the
// two colours are black and white.
extern bool Kycolorcursors;
extern bool Kyalphacursors;
extern bool Kymonochromecursors;

class KyStack;

// KyImageCursorMaker: cursors made from images, for the cursor properties
// set to an image's id. makecursor answers a new cursor of the screen made
// from the image with that id among the stack's objects, which the caller
// frees through KyScreen::freecursor, or null when there is no such image
// or the screen makes none. Main thread. The image layer implements it.
class KyImageCursorMaker {
 public:
  virtual ~KyImageCursorMaker() = default;
  virtual KyCursor *makecursor(KyStack *p_stack, uint32_t p_id) = 0;
};

// The cursors made from images for cursor and defaultCursor; null while
// those name no image. The property frees the old one when it is set again,
// the screen both when it closes.
extern KyCursor *Kyscriptimagecursor;
extern KyCursor *Kydefaultimagecursor;

#endif
