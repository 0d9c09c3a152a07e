// Snapshots of the screen (snapshot.cpp).
#ifndef KY_PLATFORM_WINDOWS_SNAPSHOT_H
#define KY_PLATFORM_WINDOWS_SNAPSHOT_H

#include "core/screen_types.h"

struct KyBitmap;
class KyWindowsScreen;

// The x of a rectangle that is not given: with no window the user selects
// the area with the pointer, with one the whole window is taken.
constexpr int16_t kKySnapshotNoRect = -32768;

// A new opaque bitmap of the area, null when there is none (a cancelled
// selection, an empty area, a window that is gone). The rectangle (logical
// pixels) is an area of the screen without a window and of the window's
// client area with one; an empty one with no window takes the window at
// its origin. It comes back as the area taken, clipped to the displays.
// The size, when given with both parts positive, is the bitmap's; the
// capture is stretched to it.
KyBitmap *KyWindowsSnapshot(KyWindowsScreen *p_screen, KyRectangle &x_rect, KyWindow p_window,
                            const KyPoint *p_size);

#endif
