// The URL messages and a few small utilities of the object base.
//
// URLs that are not local files are handed to scripts: each sender sends
// its message to the object the command runs in, so that a handler on the
// message path (a library stack, a back script) does the transfer and
// leaves its answer in the result. The senders answer nothing: with the
// send flag on a handler's result stays for the calling command, and the
// send itself reports no error. getURL, putURL and deleteURL are sent with
// messages unlocked (the lock is put back afterwards), so that the transfer
// happens even while a script has locked messages.
//
// Main thread only.
#ifndef KY_OBJECTS_URL_MESSAGES_H
#define KY_OBJECTS_URL_MESSAGES_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/string_slice.h"
#include "graphics/gfx_rectangle.h"

class KyObject;

// Null objects send nothing.
void KyUrlSendGet(KyObject *p_object, const KyStringSlice &p_url);
void KyUrlSendPut(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url);
void KyUrlSendPost(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url);
void KyUrlSendDelete(KyObject *p_object, const KyStringSlice &p_url);
// The url containers' messages (core/paths.h): to the object, else the
// default stack.
void KyUrlContainerSendGet(KyObject *p_object, const KyStringSlice &p_url);
void KyUrlContainerSendPut(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url);
// The callback message text is empty when none was given.
void KyUrlSendLoad(KyObject *p_object, const KyStringSlice &p_url, const KyStringSlice &p_message);
void KyUrlSendUnload(KyObject *p_object, const KyStringSlice &p_url);

// The folder of the running executable: Kyenginepath up to (not including)
// its last "/". A new string (KyMemoryFree); null when the engine path has
// no "/" or memory ran out.
char *KyResourcesFolder();

float KyFloatCeil(float p_value);
float KyFloatFloor(float p_value);
// Each value cut to 16 bits.
KyRectangle KyRectangleMake(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height);
KyGfxRectangle KyRectangleToFloat(const KyRectangle &p_rect);
// The largest rectangle inside the float one.
KyRectangle KyRectangleFromFloatInner(const KyGfxRectangle &p_rect);
// x and width scaled by one factor, y and height by the other.
KyGfxRectangle KyFloatRectScale(const KyGfxRectangle &p_rect, float p_x_scale, float p_y_scale);

#endif
