/*
 * Holds the engine's cursor table with the size and colour settings for image cursors, all
 * starting null or off apart from a size of 32, and answers which system cursor stands behind a
 * table index by default.
 */
#include "core/cursors.h"

KyCursor *Kycursors[kKyCursorCount];
uint16_t Kycursorsize = 32;
bool Kycolorcursors = false;
bool Kyalphacursors = false;
bool Kymonochromecursors = false;
KyCursor *Kyscriptimagecursor = nullptr;
KyCursor *Kydefaultimagecursor = nullptr;

namespace {

const int32_t kDefaultSystemIds[kKyCursorCount] = {
    0,
    kKySystemCursorArrow, kKySystemCursorArrow, kKySystemCursorArrow, kKySystemCursorArrow, kKySystemCursorArrow,
    kKySystemCursorWait,
    kKySystemCursorCross,
    kKySystemCursorArrow,
    kKySystemCursorIBeam,
    kKySystemCursorArrow, kKySystemCursorArrow, kKySystemCursorArrow,
    kKySystemCursorCross,
    kKySystemCursorWait, kKySystemCursorWait, kKySystemCursorWait, kKySystemCursorWait, kKySystemCursorWait,
    kKySystemCursorWait, kKySystemCursorWait, kKySystemCursorWait, kKySystemCursorWait,
    kKySystemCursorArrow, kKySystemCursorArrow, kKySystemCursorArrow,
    kKySystemCursorSize, kKySystemCursorSize,
    kKySystemCursorHidden,
};

}  // namespace

int32_t KyCursorDefaultSystemId(uint32_t p_index) {
  // The table is read only after the bound check: index 28 answers the hidden cursor, 29 answers
  // 0.
  return p_index < kKyCursorCount ? kDefaultSystemIds[p_index] : 0;
}
