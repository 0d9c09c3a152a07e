// The stored form of bitmap effects on arbitrary bytes, read through a block
// limited to the input. Whatever loads must save, and that saved form must
// load back to the same record and save to the same bytes.
//
// The bytes after the stored form (its length word says where it ends) are
// a program of property gets and sets and rectangle questions on the loaded
// record; after each step the record must hold what the properties promise:
// a failed set changes nothing, what a key answers sets back without a
// change, and the rectangles grow and clip as the effects reach.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable_value.h"
#include "objects/bitmap_effects.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

int LoadFrom(const uint8_t *p_bytes, size_t p_size, KyBitmapEffects *&x_effects) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
  int t_status;
  {
    KyObjectInputStream t_input(t_stream, static_cast<uint32_t>(p_size));
    t_status = KyBitmapEffectsLoad(x_effects, t_input);
  }
  KyStreamClose(t_stream);
  return t_status;
}

bool SaveTo(const KyBitmapEffects *p_effects, uint8_t *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  bool t_ok;
  {
    KyObjectOutputStream t_output(t_stream);
    t_ok = KyBitmapEffectsSave(p_effects, t_output) == kKyStreamDone && t_output.flush() == kKyStreamDone;
  }
  void *t_bytes = nullptr;
  t_ok = KyStreamTakeBuffer(t_stream, t_bytes, r_length) == kKyStreamDone && t_ok;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

// Saved, loaded back and saved again: the same bytes, of the measured size.
void CheckRoundTrip(const KyBitmapEffects *p_effects) {
  if (p_effects == nullptr) return;
  uint8_t *t_first = nullptr;
  uint32_t t_first_length = 0;
  Check(SaveTo(p_effects, t_first, t_first_length) && t_first_length == KyBitmapEffectsMeasure(p_effects));
  KyBitmapEffects *t_again = nullptr;
  Check(LoadFrom(t_first, t_first_length, t_again) == kKyStreamDone && t_again != nullptr);
  uint8_t *t_second = nullptr;
  uint32_t t_second_length = 0;
  Check(SaveTo(t_again, t_second, t_second_length) && t_second_length == t_first_length &&
        memcmp(t_first, t_second, t_first_length) == 0);
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  KyBitmapEffectsFree(t_again);
}

bool SameRecord(const KyBitmapEffects *p_left, const KyBitmapEffects *p_right) {
  if (p_left == nullptr || p_right == nullptr) return p_left == p_right;
  if (p_left->present != p_right->present) return false;
  for (uint32_t k = 0; k < kKyBitmapEffectTypeCount; k++) {
    if ((p_left->present & (1u << k)) == 0) continue;
    if (memcmp(&p_left->effects[k], &p_right->effects[k], sizeof(KyBitmapEffect)) != 0) return false;
  }
  return true;
}

// Reads the program's bytes; past the end every read gives 0.
struct Program {
  const uint8_t *bytes;
  size_t left;
  uint8_t next() {
    if (left == 0) return 0;
    left--;
    return *bytes++;
  }
};

const char *const kValues[] = {
    "0", "1", "5", "60", "255", "256", "359", "360", "450", "32767", "40000", "-1", "4294967296", "1.5", "1e2",
    "abc", "true", "FALSE", "normal", "Multiply", "colordodge", "screen", "gaussian", "box1pass", "box2pass",
    "box3pass", "box4pass", "edge", "CENTER", "red", "DarkSlateBlue", "#fff", "#123456", "#123456789abc", "#12345",
    "1,2,3", "300,0,0", "1,2", "1,2,3,4", "7", "", " 4", "0x10",
};
const uint32_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// A key of the table, one outside it, or a table key in capitals.
KyName *MakeKey(uint8_t p_choice) {
  char t_text[32];
  uint32_t t_row = p_choice % (kKyBitmapEffectPropertyCount + 1);
  if (t_row == kKyBitmapEffectPropertyCount) {
    strcpy(t_text, "shade");
  } else {
    strcpy(t_text, Kybitmapeffectkeys[t_row].key);
    if ((p_choice & 0x80) != 0)
      for (char *t_char = t_text; *t_char != '\0'; t_char++)
        if (*t_char >= 'a' && *t_char <= 'z') *t_char = static_cast<char>(*t_char - 'a' + 'A');
  }
  KyName *t_name = nullptr;
  Check(KyNameCreateWithCString(t_text, t_name));
  return t_name;
}

// A value from the table, or the next bytes of the program as text.
void MakeValue(Program &x_program, KyEvalContext &r_value, char (&r_buffer)[64]) {
  uint8_t t_choice = x_program.next();
  if (t_choice < kValueCount) {
    r_value.setstaticchars(kValues[t_choice], static_cast<uint32_t>(strlen(kValues[t_choice])));
    return;
  }
  uint32_t t_length = (t_choice - kValueCount) % sizeof(r_buffer);
  for (uint32_t i = 0; i < t_length; i++) r_buffer[i] = static_cast<char>(x_program.next());
  r_value.setstaticchars(r_buffer, t_length);
}

KyPropertyCode EffectCode(uint32_t p_kind) { return static_cast<KyPropertyCode>(kKyPropertyDropShadow + p_kind); }

bool IsPresent(const KyBitmapEffects *p_effects, uint32_t p_kind) {
  return p_effects != nullptr && (p_effects->present & (1u << p_kind)) != 0;
}

// Sets p_value (under p_key, or the whole effect) and checks what a set
// promises; answers whether it succeeded.
bool SetAndCheck(KyBitmapEffects *&x_effects, uint32_t p_kind, KyEvalContext &p_value, KyName *p_key) {
  KyBitmapEffects t_before = {};
  bool t_had = x_effects != nullptr;
  if (t_had) t_before = *x_effects;
  bool t_changed = false;
  KyExecStatus t_status = KyBitmapEffectsSet(x_effects, EffectCode(p_kind), p_value, p_key, t_changed);
  Check(t_status == kKyExecStatusNormal || t_status == kKyExecStatusError);
  if (t_status != kKyExecStatusNormal || !t_changed) Check(SameRecord(t_had ? &t_before : nullptr, x_effects));
  // A record without effects is never kept.
  Check(x_effects == nullptr || (x_effects->present & kKyBitmapEffectPresentAll) != 0);
  return t_status == kKyExecStatusNormal;
}

// What the key (or the whole effect) answers, set back and read again, sets
// back once more without a change. (The first set may still change a field
// that was read in from outside the range a set keeps, such as an angle
// above 359, or fail on a value it does not take, such as a stored blend
// mode or filter without a name, which reads as empty.)
void CheckReadsBack(KyBitmapEffects *&x_effects, uint32_t p_kind, KyName *p_key) {
  for (int t_round = 0; t_round < 2; t_round++) {
    KyEvalContext t_value;
    if (KyBitmapEffectsGet(x_effects, EffectCode(p_kind), t_value, p_key) != kKyExecStatusNormal) return;
    if (!IsPresent(x_effects, p_kind)) {
      Check(t_value.getformat() != kKyValueFormatArray && t_value.ensurestring() && t_value.getstring().length == 0);
      return;
    }
    KyBitmapEffects t_before = *x_effects;
    bool t_changed = false;
    KyBitmapEffectsSet(x_effects, EffectCode(p_kind), t_value, p_key, t_changed);
    if (t_round == 1) Check(!t_changed && SameRecord(&t_before, x_effects));
  }
}

KyRectangle MakeRect(Program &x_program) {
  // Small enough that no effect pushes the result past 16-bit coordinates.
  int16_t t_x = static_cast<int16_t>(static_cast<int8_t>(x_program.next()) * 4);
  int16_t t_y = static_cast<int16_t>(static_cast<int8_t>(x_program.next()) * 4);
  uint16_t t_width = static_cast<uint16_t>(x_program.next() * 4);
  uint16_t t_height = static_cast<uint16_t>(x_program.next() * 4);
  return KyRectangleSet(t_x, t_y, t_width, t_height);
}

void CheckRectangles(const KyBitmapEffects *p_effects, Program &x_program) {
  KyRectangle t_rect = MakeRect(x_program);
  KyRectangle t_grown;
  KyBitmapEffectsGrowRect(p_effects, t_rect, t_grown);
  if (!KyRectangleIsEmpty(t_rect)) Check(KyRectangleContainsRectangle(t_rect, t_grown));
  if (KyBitmapEffectsFitsRect(p_effects)) Check(memcmp(&t_rect, &t_grown, sizeof(t_rect)) == 0);

  KyRectangle t_clip = MakeRect(x_program);
  KyRectangle t_needed;
  KyBitmapEffectsComputeClip(p_effects, t_rect, t_clip, t_needed);
  if (!KyRectangleIsEmpty(t_needed)) Check(KyRectangleContainsRectangle(t_needed, t_rect));
  KyRectangle t_visible = KyRectangleIntersect(t_rect, t_clip);
  if (!KyRectangleIsEmpty(t_visible)) Check(KyRectangleContainsRectangle(t_visible, t_needed));
}

void Run(KyBitmapEffects *&x_effects, Program &x_program) {
  for (uint32_t t_step = 0; t_step < 64 && x_program.left != 0; t_step++) {
    uint8_t t_op = x_program.next();
    uint32_t t_kind = t_op % kKyBitmapEffectTypeCount;
    KyEvalContext t_value;
    char t_buffer[64];
    switch ((t_op / kKyBitmapEffectTypeCount) % 4) {
      case 0: {  // one key
        KyName *t_key = MakeKey(x_program.next());
        MakeValue(x_program, t_value, t_buffer);
        if (SetAndCheck(x_effects, t_kind, t_value, t_key)) Check(IsPresent(x_effects, t_kind));
        CheckReadsBack(x_effects, t_kind, t_key);
        KyNameRelease(t_key);
        break;
      }
      case 1: {  // the whole effect from an array of a few keys
        KyVariableValue *t_array = nullptr;
        Check(KyVariableValueCreate(t_array) && t_array->setnewarray(8));
        uint32_t t_count = x_program.next() % 4;
        for (uint32_t i = 0; i < t_count; i++) {
          KyName *t_key = MakeKey(x_program.next());
          KyEvalContext t_element;
          MakeValue(x_program, t_element, t_buffer);
          Check(t_array->storeelement(t_element, KyNameGetSlice(t_key)));
          KyNameRelease(t_key);
        }
        t_value.setarray(t_array, true);
        bool t_set = SetAndCheck(x_effects, t_kind, t_value, nullptr);
        if (t_set) Check(IsPresent(x_effects, t_kind) == (t_count != 0));
        CheckReadsBack(x_effects, t_kind, nullptr);
        break;
      }
      case 2: {  // removal by a value that is no array
        MakeValue(x_program, t_value, t_buffer);
        Check(SetAndCheck(x_effects, t_kind, t_value, nullptr));
        Check(!IsPresent(x_effects, t_kind));
        break;
      }
      default:
        CheckRectangles(x_effects, x_program);
        break;
    }
    Kyexecerrors->clear();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize() && KyErrorListsCreate();
  if (!s_ready || size > 0xFFFFFFu) return 0;
  Kyswapbytes = true;
  KyBitmapEffects *t_effects = nullptr;
  if (LoadFrom(data, size, t_effects) != kKyStreamDone) {
    KyBitmapEffectsFree(t_effects);
    return 0;
  }
  CheckRoundTrip(t_effects);
  // The load read exactly the length word's bytes.
  size_t t_stored = size_t{data[0]} << 8 | data[1];
  Program t_program = {data + t_stored, size - t_stored};
  Run(t_effects, t_program);
  CheckRoundTrip(t_effects);
  KyBitmapEffectsFree(t_effects);
  return 0;
}
