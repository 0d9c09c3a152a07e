// The URL messages, the parameter that wraps a text, the resources folder,
// float rounding and rectangle conversions.

#include "objects/url_messages.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/expression.h"

KyParameter::KyParameter(const KyStringSlice &p_text)
    : m_line(0), m_column(0), m_expression(nullptr), m_next(nullptr), m_variable(nullptr), m_has_value(true) {
  m_value.setstaticstring(p_text);
}

KyObjectPattern *KyObject::newpatternarray(uint32_t p_count) {
  KyObjectPattern *t_patterns = nullptr;
  if (p_count == 0 || !KyMemoryNewArray(p_count, t_patterns)) return nullptr;
  return t_patterns;
}

namespace {

enum LockRule : uint8_t {
  kLockKept = 0,
  kLockLifted = 1,  // messages are unlocked for the send, then locked again
};

// Sends the message with the texts as its parameters, in order. The first
// parameter is a record of this frame and owns the second: their destructors
// free what a handler may have stored into them.
void SendTexts(KyObject *p_object, KyName *p_message, const KyStringSlice *p_texts, uint32_t p_count,
               bool p_change_default, LockRule p_lock) {
  if (p_object == nullptr || p_message == nullptr) return;
  KyParameter t_first(p_texts[0]);
  if (p_count > 1) {
    std::unique_ptr<KyParameter> t_second = KyMakeOwned<KyParameter>(p_texts[1]);
    if (t_second == nullptr) return;
    t_first.setnext(std::move(t_second));
  }

  bool t_saved_lock = Kylockmessages;
  if (p_lock == kLockLifted) Kylockmessages = false;
  // The answer stays with the handler: its result is the calling command's.
  p_object->message(p_message, &t_first, p_change_default, true, false);
  if (p_lock == kLockLifted) Kylockmessages = t_saved_lock;
}

}  // namespace

void KyUrlSendGet(KyObject *p_object, const KyStringSlice &p_url) {
  SendTexts(p_object, Kyname_getURL, &p_url, 1, true, kLockLifted);
}

void KyUrlSendPut(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url) {
  const KyStringSlice t_texts[] = {p_data, p_url};
  SendTexts(p_object, Kyname_putURL, t_texts, 2, false, kLockLifted);
}

void KyUrlContainerSendGet(KyObject *p_object, const KyStringSlice &p_url) {
  KyUrlSendGet(p_object != nullptr ? p_object : static_cast<KyObject *>(Kydefaultstack), p_url);
}

void KyUrlContainerSendPut(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url) {
  KyUrlSendPut(p_object != nullptr ? p_object : static_cast<KyObject *>(Kydefaultstack), p_data, p_url);
}

void KyUrlSendPost(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url) {
  const KyStringSlice t_texts[] = {p_data, p_url};
  SendTexts(p_object, Kyname_postURL, t_texts, 2, false, kLockKept);
}

void KyUrlSendDelete(KyObject *p_object, const KyStringSlice &p_url) {
  SendTexts(p_object, Kyname_deleteURL, &p_url, 1, false, kLockLifted);
}

void KyUrlSendLoad(KyObject *p_object, const KyStringSlice &p_url, const KyStringSlice &p_message) {
  const KyStringSlice t_texts[] = {p_url, p_message};
  SendTexts(p_object, Kyname_loadURL, t_texts, 2, true, kLockKept);
}

void KyUrlSendUnload(KyObject *p_object, const KyStringSlice &p_url) {
  SendTexts(p_object, Kyname_unloadURL, &p_url, 1, false, kLockKept);
}

char *KyResourcesFolder() {
  if (Kyenginepath == nullptr) return nullptr;
  const char *t_slash = strrchr(Kyenginepath, '/');
  if (t_slash == nullptr) return nullptr;
  return KyCStringDuplicateChars(Kyenginepath, static_cast<uint32_t>(t_slash - Kyenginepath));
}

float KyFloatCeil(float p_value) { return std::ceil(p_value); }

float KyFloatFloor(float p_value) { return std::floor(p_value); }

KyRectangle KyRectangleMake(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  KyRectangle t_rect;
  t_rect.x = static_cast<int16_t>(p_x);
  t_rect.y = static_cast<int16_t>(p_y);
  t_rect.width = static_cast<uint16_t>(p_width);
  t_rect.height = static_cast<uint16_t>(p_height);
  return t_rect;
}

KyGfxRectangle KyRectangleToFloat(const KyRectangle &p_rect) {
  return KyGfxRectangle{static_cast<float>(p_rect.x), static_cast<float>(p_rect.y), static_cast<float>(p_rect.width),
                        static_cast<float>(p_rect.height)};
}

namespace {

// A float as an int32, saturated (NaN is 0), so that no cast overflows.
int32_t ToInt32(float p_value) {
  if (!(p_value == p_value)) return 0;
  if (p_value <= -2147483648.0f) return INT32_MIN;
  if (p_value >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(p_value);
}

}  // namespace

KyRectangle KyRectangleFromFloatInner(const KyGfxRectangle &p_rect) {
  float t_left = KyFloatCeil(p_rect.x);
  float t_top = KyFloatCeil(p_rect.y);
  float t_right = KyFloatFloor(p_rect.x + p_rect.width);
  float t_bottom = KyFloatFloor(p_rect.y + p_rect.height);
  // A rectangle thinner than a pixel has nothing inside: no wrap to 65535.
  float t_width = t_right > t_left ? t_right - t_left : 0.0f;
  float t_height = t_bottom > t_top ? t_bottom - t_top : 0.0f;
  return KyRectangleMake(ToInt32(t_left), ToInt32(t_top), ToInt32(t_width), ToInt32(t_height));
}

KyGfxRectangle KyFloatRectScale(const KyGfxRectangle &p_rect, float p_x_scale, float p_y_scale) {
  return KyGfxRectangle{p_rect.x * p_x_scale, p_rect.y * p_y_scale, p_rect.width * p_x_scale,
                        p_rect.height * p_y_scale};
}
