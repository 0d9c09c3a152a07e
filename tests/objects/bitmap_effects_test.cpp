/*
 * Exercises a record of up to five bitmap effects: setting and reading by property and key, saving
 * to and loading from a packed byte form, and the rectangle arithmetic. The fixture's record
 * pointer starts null; the first successful set creates the record, and removing the last effect
 * makes it null again. Key and value tests go through the fixture's helpers, while the format
 * tests build records or bytes directly and pass them through Saved and Load. The name table and
 * the error list are global, so the fixture prepares both before each test.
 */
#include "objects/bitmap_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/variable_value.h"
#include "support/test_text.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Saved(const KyBitmapEffects *p_effects) {
  KyStream *t_stream = KyStreamCreateGrowable();
  {
    // The inner scope ends the writer before the stream's buffer is taken, and the flush inside it
    // makes sure the written bytes have reached the stream by then.
    KyObjectOutputStream t_writer(t_stream);
    EXPECT_EQ(KyBitmapEffectsSave(p_effects, t_writer), 0);
    EXPECT_EQ(t_writer.flush(), 0);
  }
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // Taking the buffer makes this function responsible for it, so the bytes are copied into the
  // vector and then released with KyMemoryFree.
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  Bytes t_result(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_result;
}

// Loads from the bytes through a block reader limited to them; answers the
// status and how many bytes the block still held afterwards.
int Load(KyBitmapEffects *&x_effects, const Bytes &p_bytes, uint32_t *r_left = nullptr) {
  KyStream *t_stream = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
  int t_status;
  {
    KyObjectInputStream t_reader(t_stream, static_cast<uint32_t>(p_bytes.size()));
    t_status = KyBitmapEffectsLoad(x_effects, t_reader);
    // The rest is counted by reading single bytes until the reader answers a non-zero status. This
    // uses up the block, so it has to come after the load.
    if (r_left != nullptr) {
      uint32_t t_left = 0;
      uint8_t t_byte;
      while (t_reader.readu8(t_byte) == 0) t_left++;
      *r_left = t_left;
    }
  }
  KyStreamClose(t_stream);
  return t_status;
}

// Owns the record under test and the names made for its keys. A test may let a call replace or
// null m_effects, since teardown frees whatever the pointer holds by then.
class BitmapEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    // Errors pile up in one global list. Without this, a code left by an earlier test could
    // satisfy HasErrorCode or spoil the tests that expect an empty list.
    Kyexecerrors->clear();
  }
  void TearDown() override {
    KyBitmapEffectsFree(m_effects);
    // Names are released before the table they belong to is finalised. m_names holds one entry per
    // Key call, so a key used twice is released twice.
    for (KyName *t_name : m_names) KyNameRelease(t_name);
    KyNameTableFinalize();
  }

  KyName *Key(const char *p_key) {
    KyName *t_name = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_key, t_name));
    m_names.push_back(t_name);
    return t_name;
  }

  // Sets one key from text, making its name on the way. A null p_key passes a null name, which
  // addresses the whole effect; together with an empty p_value that removes it.
  KyExecStatus Set(KyPropertyCode p_which, const char *p_key, const char *p_value, bool *r_changed = nullptr) {
    KyEvalContext t_value;
    EXPECT_TRUE(t_value.copycstring(p_value));
    bool t_changed = false;
    KyExecStatus t_status = KyBitmapEffectsSet(m_effects, p_which, t_value, p_key ? Key(p_key) : nullptr, t_changed);
    if (r_changed != nullptr) *r_changed = t_changed;
    return t_status;
  }

  // Passes an array value with no key, which sets several keys in one call. p_case_sensitive goes
  // to the value and decides whether an element named "Size" is found for the key size.
  KyExecStatus SetArray(KyPropertyCode p_which, std::initializer_list<std::pair<const char *, const char *>> p_pairs,
                        bool *r_changed = nullptr, bool p_case_sensitive = false) {
    KyVariableValue *t_array = nullptr;
    EXPECT_TRUE(KyVariableValueCreate(t_array));
    EXPECT_TRUE(t_array->setnewarray(8));
    KyEvalContext t_value;
    t_value.setcasesensitive(p_case_sensitive);
    for (const auto &t_pair : p_pairs) {
      KyEvalContext t_element;
      EXPECT_TRUE(t_element.copycstring(t_pair.second));
      EXPECT_TRUE(t_array->storeelement(t_element, KyStringSliceMake(t_pair.first, strlen(t_pair.first))));
    }
    t_value.setarray(t_array, true);
    bool t_changed = false;
    KyExecStatus t_status = KyBitmapEffectsSet(m_effects, p_which, t_value, nullptr, t_changed);
    if (r_changed != nullptr) *r_changed = t_changed;
    return t_status;
  }

  // Reads one key as text and expects success. Reads that should fail, or that ask for the whole
  // effect, call KyBitmapEffectsGet directly.
  std::string Get(KyPropertyCode p_which, const char *p_key) {
    KyEvalContext t_value;
    EXPECT_EQ(KyBitmapEffectsGet(m_effects, p_which, t_value, Key(p_key)), kKyExecStatusNormal);
    return Text(t_value);
  }

  KyBitmapEffects *m_effects = nullptr;
  std::vector<KyName *> m_names;
};

// The first set of a kind starts from that kind's defaults and applies the given key on top: the
// drop shadow gets size 7 while its distance stays 5 and its angle 60.
TEST_F(BitmapEffects, NewEffectsGetTheDefaultsOfTheirKind) {
  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "7"), kKyExecStatusNormal);
  ASSERT_NE(m_effects, nullptr);
  EXPECT_EQ(m_effects->present, kKyBitmapEffectPresentDropShadow);
  EXPECT_EQ(Get(kKyPropertyDropShadow, "color"), "0,0,0");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "opacity"), "191");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "blendmode"), "normal");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "filter"), "box3pass");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "size"), "7");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "spread"), "0");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "knockout"), "true");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "distance"), "5");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "angle"), "60");

  ASSERT_EQ(Set(kKyPropertyInnerGlow, "opacity", "191"), kKyExecStatusNormal);
  EXPECT_EQ(Get(kKyPropertyInnerGlow, "range"), "255");
  EXPECT_EQ(Get(kKyPropertyInnerGlow, "source"), "edge");
  EXPECT_EQ(Get(kKyPropertyInnerGlow, "size"), "5");
  // Opacity sits in the top byte of the colour: 191 is 0xBF, above black's 000000.
  EXPECT_EQ(m_effects->effects[kKyBitmapEffectTypeInnerGlow].colour, 0xBF000000u);

  ASSERT_EQ(Set(kKyPropertyColorOverlay, "blendmode", "multiply"), kKyExecStatusNormal);
  // The bits follow the effect index: drop shadow 0, inner glow 3 and colour overlay 4 give 1 + 8
  // + 16 = 25, or 0x19.
  EXPECT_EQ(m_effects->present, 0x19u);
  EXPECT_EQ(m_effects->effects[kKyBitmapEffectTypeColorOverlay].colour, 0xBF000000u);
  // Multiply is blend mode 1 in the lowest bits. An overlay has no filter, size or spread, so the
  // bits for these stay zero.
  EXPECT_EQ(m_effects->effects[kKyBitmapEffectTypeColorOverlay].parameters, 1u);
  EXPECT_TRUE(ErrorCodes(Kyexecerrors).empty());
}

// The rows share one record and run in order. A read gives the stored value, not the given text:
// opacity 300 is capped to 255, distance 40000 to 32767, and angle 450 wraps to 450 - 360 = 90.
TEST_F(BitmapEffects, KeysSetAndReadTheirFields) {
  struct Case {
    KyPropertyCode which;
    const char *key;
    const char *value;
    const char *read;
  };
  // The mixed-case rows show that keys and word values match in either case and read back in lower
  // case. The twelve-digit colour keeps the upper byte of each 16-bit part: 1234, 5678 and 9abc
  // give 0x12, 0x56 and 0x9a, that is 18, 86 and 154.
  const Case t_cases[] = {
      {kKyPropertyDropShadow, "opacity", "300", "255"},
      {kKyPropertyDropShadow, "opacity", "12", "12"},
      {kKyPropertyDropShadow, "angle", "450", "90"},
      {kKyPropertyInnerShadow, "angle", "359", "359"},
      {kKyPropertyInnerShadow, "distance", "40000", "32767"},
      {kKyPropertyDropShadow, "distance", "12", "12"},
      {kKyPropertyOuterGlow, "size", "256", "255"},
      {kKyPropertyOuterGlow, "spread", "17", "17"},
      {kKyPropertyOuterGlow, "range", "1000", "255"},
      {kKyPropertyInnerGlow, "range", "3", "3"},
      {kKyPropertyDropShadow, "knockout", "FALSE", "false"},
      {kKyPropertyInnerGlow, "source", "center", "center"},
      {kKyPropertyInnerGlow, "SOURCE", "Edge", "edge"},
      {kKyPropertyColorOverlay, "BlendMode", "colordodge", "colordodge"},
      {kKyPropertyInnerShadow, "filter", "gaussian", "gaussian"},
      {kKyPropertyInnerShadow, "filter", "box1pass", "box1pass"},
      {kKyPropertyInnerShadow, "filter", "box2pass", "box2pass"},
      {kKyPropertyColorOverlay, "color", "255,128,0", "255,128,0"},
      {kKyPropertyColorOverlay, "color", "#ABCDEF", "171,205,239"},
      {kKyPropertyColorOverlay, "color", "#fff", "255,255,255"},
      {kKyPropertyColorOverlay, "color", "#123456789abc", "18,86,154"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::string(t_case.key) + " = " + t_case.value);
    EXPECT_EQ(Set(t_case.which, t_case.key, t_case.value), kKyExecStatusNormal);
    EXPECT_EQ(Get(t_case.which, t_case.key), t_case.read);
  }
  EXPECT_TRUE(ErrorCodes(Kyexecerrors).empty());
}

// Colour and opacity share one 32-bit word, so each setter has to leave the other's bits alone.
// Opacity 16 with colour 1,2,3 gives 0x10010203; opacity 255 then changes just the top byte to
// 0xFF.
TEST_F(BitmapEffects, ColourKeepsTheOpacityAndOpacityKeepsTheColour) {
  ASSERT_EQ(Set(kKyPropertyOuterGlow, "opacity", "16"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyOuterGlow, "color", "1,2,3"), kKyExecStatusNormal);
  EXPECT_EQ(m_effects->effects[kKyBitmapEffectTypeOuterGlow].colour, 0x10010203u);
  ASSERT_EQ(Set(kKyPropertyOuterGlow, "opacity", "255"), kKyExecStatusNormal);
  EXPECT_EQ(m_effects->effects[kKyBitmapEffectTypeOuterGlow].colour, 0xFF010203u);
}

TEST_F(BitmapEffects, ColourNamesGoThroughTheScreensParser) {
  const std::pair<const char *, const char *> t_cases[] = {
      {"red", "255,0,0"},
      {"DarkSlateBlue", "43,56,86"},
      {"black", "0,0,0"},
  };
  for (const auto &t_case : t_cases) {
    SCOPED_TRACE(t_case.first);
    EXPECT_EQ(Set(kKyPropertyDropShadow, "color", t_case.first), kKyExecStatusNormal);
    EXPECT_EQ(Get(kKyPropertyDropShadow, "color"), t_case.second);
  }
  EXPECT_EQ(Set(kKyPropertyDropShadow, "color", "reddish"), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyexecerrors), kKyErrorBitmapEffectBadColor));
  // The failed set leaves the value of the last table row, black, in place.
  EXPECT_EQ(Get(kKyPropertyDropShadow, "color"), "0,0,0");
}

TEST_F(BitmapEffects, BadValuesFailWithTheirErrorAndChangeNothing) {
  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "9"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyInnerGlow, "size", "9"), kKyExecStatusNormal);
  // Colour overlay and outer glow are absent from this copy, so their rows also show that a
  // refused key doesn't add a default effect to the record.
  const KyBitmapEffects t_before = *m_effects;
  struct Case {
    KyPropertyCode which;
    const char *key;
    const char *value;
    uint16_t error;
  };
  // An unknown key and a key that doesn't suit the effect give different errors: shade belongs to
  // no effect, while knockout exists for the drop shadow but is refused for an inner glow.
  const Case t_cases[] = {
      {kKyPropertyDropShadow, "shade", "1", kKyErrorBitmapEffectUnknownKey},
      {kKyPropertyInnerGlow, "knockout", "true", kKyErrorBitmapEffectKeyNotApplicable},
      {kKyPropertyColorOverlay, "size", "1", kKyErrorBitmapEffectKeyNotApplicable},
      {kKyPropertyOuterGlow, "source", "edge", kKyErrorBitmapEffectKeyNotApplicable},
      {kKyPropertyDropShadow, "range", "1", kKyErrorBitmapEffectKeyNotApplicable},
      {kKyPropertyInnerGlow, "angle", "1", kKyErrorBitmapEffectKeyNotApplicable},
      {kKyPropertyDropShadow, "opacity", "lots", kKyErrorBitmapEffectBadNumber},
      {kKyPropertyDropShadow, "size", "big", kKyErrorBitmapEffectBadNumber},
      {kKyPropertyDropShadow, "distance", "1,2", kKyErrorBitmapEffectBadNumber},
      {kKyPropertyDropShadow, "angle", "north", kKyErrorBitmapEffectBadNumber},
      {kKyPropertyInnerGlow, "range", "x", kKyErrorBitmapEffectBadNumber},
      {kKyPropertyDropShadow, "color", "1,2", kKyErrorBitmapEffectBadColor},
      {kKyPropertyDropShadow, "color", "1,2,3,4", kKyErrorBitmapEffectBadColor},
      {kKyPropertyDropShadow, "color", "#abcde", kKyErrorBitmapEffectBadColor},
      {kKyPropertyDropShadow, "color", "#ggg", kKyErrorBitmapEffectBadColor},
      {kKyPropertyDropShadow, "blendmode", "screen", kKyErrorBitmapEffectBadBlendMode},
      {kKyPropertyDropShadow, "filter", "box4pass", kKyErrorBitmapEffectBadFilter},
      {kKyPropertyInnerGlow, "source", "middle", kKyErrorBitmapEffectBadSource},
      {kKyPropertyDropShadow, "knockout", "yes", kKyErrorBitmapEffectBadBoolean},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::string(t_case.key) + " = " + t_case.value);
    // Emptied for each row, so that the code found below comes from this row and not from an
    // earlier one with the same error.
    Kyexecerrors->clear();
    bool t_changed = true;
    EXPECT_EQ(Set(t_case.which, t_case.key, t_case.value, &t_changed), kKyExecStatusError);
    EXPECT_FALSE(t_changed);
    EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyexecerrors), t_case.error));
    ASSERT_NE(m_effects, nullptr);
    EXPECT_EQ(memcmp(m_effects, &t_before, sizeof t_before), 0);
  }
}

// A null record stands for no effects, but the key is still checked: size reads as empty, shade
// fails as unknown, and angle fails for a colour overlay. A misspelt key is thus reported even
// before the effect exists.
TEST_F(BitmapEffects, ReadingChecksTheKeyEvenWhenTheEffectIsAbsent) {
  KyEvalContext t_value;
  EXPECT_EQ(KyBitmapEffectsGet(nullptr, kKyPropertyDropShadow, t_value, Key("size")), kKyExecStatusNormal);
  EXPECT_TRUE(t_value.isempty());
  EXPECT_EQ(KyBitmapEffectsGet(nullptr, kKyPropertyDropShadow, t_value, nullptr), kKyExecStatusNormal);
  EXPECT_TRUE(t_value.isempty());
  EXPECT_EQ(KyBitmapEffectsGet(nullptr, kKyPropertyDropShadow, t_value, Key("shade")), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyexecerrors), kKyErrorBitmapEffectUnknownKey));
  EXPECT_EQ(KyBitmapEffectsGet(nullptr, kKyPropertyColorOverlay, t_value, Key("angle")), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyexecerrors), kKyErrorBitmapEffectKeyNotApplicable));
}

TEST_F(BitmapEffects, UnnamedStoredValuesReadAsEmpty) {
  ASSERT_EQ(Set(kKyPropertyOuterGlow, "size", "1"), kKyExecStatusNormal);
  // Written straight into the record because the setter refuses names it doesn't know. OR with 7
  // fills all three filter bits, whatever filter the defaults had put there.
  m_effects->effects[kKyBitmapEffectTypeOuterGlow].parameters |= 0x7u << 4 | 0x5u;  // filter 7, blend 5
  EXPECT_EQ(Get(kKyPropertyOuterGlow, "filter"), "");
  EXPECT_EQ(Get(kKyPropertyOuterGlow, "blendmode"), "");
}

// A null key gives an array of just the keys this kind uses, here 8. Range and source belong to
// glows and knockout to the drop shadow, so the exact count would catch any of them slipping in.
TEST_F(BitmapEffects, TheWholeEffectReadsAsAnArrayOfItsKeys) {
  ASSERT_EQ(Set(kKyPropertyInnerShadow, "distance", "8"), kKyExecStatusNormal);
  KyEvalContext t_value;
  ASSERT_EQ(KyBitmapEffectsGet(m_effects, kKyPropertyInnerShadow, t_value, nullptr), kKyExecStatusNormal);
  KyVariableValue *t_array = t_value.getarray();
  ASSERT_NE(t_array, nullptr);
  EXPECT_EQ(t_array->getarray()->getcount(), 8u);
  const std::pair<const char *, const char *> t_expected[] = {
      {"color", "0,0,0"}, {"opacity", "191"}, {"blendmode", "normal"}, {"filter", "box3pass"},
      {"size", "5"},      {"spread", "0"},    {"distance", "8"},       {"angle", "60"},
  };
  for (const auto &t_pair : t_expected) {
    KyEvalContext t_element;
    ASSERT_TRUE(t_array->fetchelementifpresent(t_element, KyStringSliceMake(t_pair.first, strlen(t_pair.first)), false));
    EXPECT_EQ(Text(t_element), t_pair.second) << t_pair.first;
  }
}

// Keys the array lacks keep their values, elements that don't suit the effect are ignored, and one
// bad value rejects the whole array. A set by key is stricter: there, a key that doesn't suit the
// effect is an error.
TEST_F(BitmapEffects, AnArraySetsTheKeysItHoldsOrNothing) {
  bool t_changed = false;
  ASSERT_EQ(SetArray(kKyPropertyDropShadow, {{"Size", "12"}, {"angle", "90"}, {"source", "ignored"}}, &t_changed),
            kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);
  EXPECT_EQ(Get(kKyPropertyDropShadow, "size"), "12");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "angle"), "90");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "distance"), "5");

  // The next array pairs an acceptable size 3 with a bad knockout, so the record would differ from
  // this copy if size were stored before knockout had been checked.
  const KyBitmapEffects t_before = *m_effects;
  EXPECT_EQ(SetArray(kKyPropertyDropShadow, {{"size", "3"}, {"knockout", "maybe"}}, &t_changed), kKyExecStatusError);
  EXPECT_FALSE(t_changed);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(Kyexecerrors), kKyErrorBitmapEffectBadBoolean));
  EXPECT_EQ(memcmp(m_effects, &t_before, sizeof t_before), 0);

  // A case-sensitive value does not see "Size".
  ASSERT_EQ(SetArray(kKyPropertyDropShadow, {{"Size", "40"}}, &t_changed, true), kKyExecStatusNormal);
  EXPECT_FALSE(t_changed);
  EXPECT_EQ(Get(kKyPropertyDropShadow, "size"), "12");

  // An array without any key of the effect still makes a fresh effect.
  ASSERT_EQ(SetArray(kKyPropertyColorOverlay, {{"other", "1"}}, &t_changed), kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);
  EXPECT_EQ(m_effects->present, 0x11u);
}

// The flag compares stored values, not the given text: 999 is stored as 255 and replaces the
// default 191, so the later 255 finds the same value and reports no change.
TEST_F(BitmapEffects, ChangesAreReportedOnlyWhenTheStoredValueDiffers) {
  bool t_changed = false;
  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "5", &t_changed), kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);  // the default effect itself is the change
  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "5", &t_changed), kKyExecStatusNormal);
  EXPECT_FALSE(t_changed);
  ASSERT_EQ(Set(kKyPropertyDropShadow, "opacity", "999", &t_changed), kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);
  ASSERT_EQ(Set(kKyPropertyDropShadow, "opacity", "255", &t_changed), kKyExecStatusNormal);
  EXPECT_FALSE(t_changed);
}

// With no key, a value that isn't an array or an array without elements removes the effect. An
// array holding even one unrelated element creates the effect instead, as the array test above
// shows.
TEST_F(BitmapEffects, EmptyOrNonArrayValuesRemoveTheEffect) {
  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "1"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyOuterGlow, "size", "1"), kKyExecStatusNormal);
  bool t_changed = false;
  ASSERT_EQ(Set(kKyPropertyDropShadow, nullptr, "", &t_changed), kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);
  ASSERT_NE(m_effects, nullptr);
  EXPECT_EQ(m_effects->present, kKyBitmapEffectPresentOuterGlow);
  ASSERT_EQ(Set(kKyPropertyDropShadow, nullptr, "", &t_changed), kKyExecStatusNormal);
  EXPECT_FALSE(t_changed);
  ASSERT_EQ(SetArray(kKyPropertyOuterGlow, {}, &t_changed), kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);
  // Outer glow was the last effect left, so the record goes with it.
  EXPECT_EQ(m_effects, nullptr);
}

// Assigning makes a separate record with equal bytes. Assigning null drops the target's record and
// nulls its pointer, so the test has no copy left to free.
TEST_F(BitmapEffects, AssignCopiesOrClears) {
  ASSERT_EQ(Set(kKyPropertyInnerShadow, "size", "3"), kKyExecStatusNormal);
  KyBitmapEffects *t_copy = nullptr;
  ASSERT_TRUE(KyBitmapEffectsAssign(t_copy, m_effects));
  ASSERT_NE(t_copy, nullptr);
  EXPECT_NE(t_copy, m_effects);
  EXPECT_EQ(memcmp(t_copy, m_effects, sizeof *t_copy), 0);
  ASSERT_TRUE(KyBitmapEffectsAssign(t_copy, nullptr));
  EXPECT_EQ(t_copy, nullptr);
}

// Every effect with distinctive values, so that a wrong shift or order shows.
void FillAll(KyBitmapEffects &r_effects) {
  memset(&r_effects, 0, sizeof r_effects);
  // The parameters word packs blend from bit 0, filter from bit 4, size from bit 7 and spread from
  // bit 15. From bit 23 shadows keep a nine-bit angle, while glows keep an eight-bit range and put
  // source in bit 31. Distance and knockout are separate fields after it.
  r_effects.present = kKyBitmapEffectPresentAll;
  // drop shadow: blend 6, filter 2, size 0x81, spread 0x42, angle 300, distance 1234, knockout
  r_effects.effects[0] = {0x80112233, 6u | 2u << 4 | 0x81u << 7 | 0x42u << 15 | 300u << 23, 1234, 1};
  // inner shadow: blend 1, filter 1, size 3, spread 4, angle 359, distance 32767, no knockout
  r_effects.effects[1] = {0x01445566, 1u | 1u << 4 | 3u << 7 | 4u << 15 | 359u << 23, 32767, 0};
  // outer glow: blend 0, filter 3, size 255, spread 255, range 0x7F, source 1
  r_effects.effects[2] = {0xFF778899, 0u | 3u << 4 | 255u << 7 | 255u << 15 | 0x7Fu << 23 | 1u << 31, 0, 0};
  // inner glow: blend 1, filter 0, size 1, spread 2, range 0xFE, source 0
  r_effects.effects[3] = {0x00AABBCC, 1u | 0u << 4 | 1u << 7 | 2u << 15 | 0xFEu << 23, 0, 0};
  // colour overlay: blend 6
  r_effects.effects[4] = {0x7FDDEEFF, 6u, 0, 0};
}

// Outer glow comes before inner shadow here, unlike the index order, and fields are packed from
// the top bit down. For the drop shadow, blend 0110, filter 010 and the top bit of size 0x81 make
// 0x65. Its last two bytes join distance and knockout: 1234 * 2 + 1 = 2469, or 0x09A5. The length
// counts its own two bytes and the presence bits: 4 + 10 + 8 + 10 + 8 + 5 = 45.
const Bytes kAllBytes = {
    0x00, 0x2D, 0x00, 0x1F,                                      // length 45, all present
    0x80, 0x11, 0x22, 0x33, 0x65, 0x02, 0x85, 0x2C, 0x09, 0xA5,  // drop shadow
    0xFF, 0x77, 0x88, 0x99, 0x07, 0xFF, 0xFE, 0xFF,              // outer glow
    0x01, 0x44, 0x55, 0x66, 0x12, 0x06, 0x09, 0x67, 0xFF, 0xFE,  // inner shadow
    0x00, 0xAA, 0xBB, 0xCC, 0x10, 0x02, 0x05, 0xFC,              // inner glow
    0x7F, 0xDD, 0xEE, 0xFF, 0x60,                                // colour overlay
};

// Both directions are checked against fixed bytes, so a mistake made alike in save and load can't
// cancel out as it could in a round trip.
TEST_F(BitmapEffects, SavedFormIsByteForByte) {
  KyBitmapEffects t_all;
  FillAll(t_all);
  EXPECT_EQ(KyBitmapEffectsMeasure(&t_all), 45u);
  EXPECT_EQ(Saved(&t_all), kAllBytes);

  KyBitmapEffects *t_loaded = nullptr;
  uint32_t t_left = 1;
  ASSERT_EQ(Load(t_loaded, kAllBytes, &t_left), 0);
  EXPECT_EQ(t_left, 0u);
  ASSERT_NE(t_loaded, nullptr);
  EXPECT_EQ(memcmp(t_loaded, &t_all, sizeof t_all), 0);
  KyBitmapEffectsFree(t_loaded);

  EXPECT_EQ(KyBitmapEffectsMeasure(nullptr), 0u);
  EXPECT_TRUE(Saved(nullptr).empty());
}

// Each kind is saved by itself, so no field's place can depend on the kinds before it. Sizes are
// the 4-byte head plus the body: 4 + 10 for shadows, 4 + 8 for glows and 4 + 5 for the overlay.
TEST_F(BitmapEffects, EachEffectAloneRoundTrips) {
  const uint32_t t_sizes[] = {14, 14, 12, 12, 9};
  for (uint32_t t_kind = 0; t_kind < kKyBitmapEffectTypeCount; t_kind++) {
    SCOPED_TRACE(t_kind);
    KyBitmapEffects t_all;
    FillAll(t_all);
    KyBitmapEffects t_one;
    memset(&t_one, 0, sizeof t_one);
    t_one.present = 1u << t_kind;
    t_one.effects[t_kind] = t_all.effects[t_kind];
    Bytes t_bytes = Saved(&t_one);
    ASSERT_EQ(t_bytes.size(), t_sizes[t_kind]);
    EXPECT_EQ(KyBitmapEffectsMeasure(&t_one), t_sizes[t_kind]);
    EXPECT_EQ(t_bytes[1], t_sizes[t_kind]);
    EXPECT_EQ(t_bytes[3], t_one.present);
    KyBitmapEffects *t_loaded = nullptr;
    ASSERT_EQ(Load(t_loaded, t_bytes), 0);
    ASSERT_NE(t_loaded, nullptr);
    // The saved form keeps what the kind uses, so compare through a second save.
    EXPECT_EQ(Saved(t_loaded), t_bytes);
    KyBitmapEffectsFree(t_loaded);
  }
}

TEST_F(BitmapEffects, PropertiesSurviveSaveAndLoad) {
  ASSERT_EQ(Set(kKyPropertyDropShadow, "angle", "200"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyDropShadow, "distance", "777"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyInnerGlow, "source", "center"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyColorOverlay, "blendmode", "colordodge"), kKyExecStatusNormal);
  KyBitmapEffects *t_loaded = nullptr;
  ASSERT_EQ(Load(t_loaded, Saved(m_effects)), 0);
  ASSERT_NE(t_loaded, nullptr);
  // Get reads m_effects, so the loaded record is swapped in. t_loaded then holds the original,
  // freed at the end, and TearDown frees the loaded one.
  std::swap(t_loaded, m_effects);
  EXPECT_EQ(Get(kKyPropertyDropShadow, "angle"), "200");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "distance"), "777");
  EXPECT_EQ(Get(kKyPropertyDropShadow, "knockout"), "true");
  EXPECT_EQ(Get(kKyPropertyInnerGlow, "source"), "center");
  EXPECT_EQ(Get(kKyPropertyColorOverlay, "blendmode"), "colordodge");
  KyBitmapEffectsFree(t_loaded);
}

TEST_F(BitmapEffects, ExtraBytesCountedByTheLengthAreSkipped) {
  // The length 0x0B is 11: 4 for the head, 5 for the overlay and 2 for the 0xEE bytes. The 0x99
  // lies outside it and must stay in the block for the next reader.
  Bytes t_bytes = {0x00, 0x0B, 0x00, 0x10, 0x01, 0x02, 0x03, 0x04, 0x10, 0xEE, 0xEE, 0x99};
  uint32_t t_left = 0;
  ASSERT_EQ(Load(m_effects, t_bytes, &t_left), 0);
  EXPECT_EQ(t_left, 1u);  // only the byte after the form is left
  ASSERT_NE(m_effects, nullptr);
  EXPECT_EQ(m_effects->present, kKyBitmapEffectPresentColorOverlay);
  EXPECT_EQ(m_effects->effects[4].colour, 0x01020304u);
  EXPECT_EQ(Get(kKyPropertyColorOverlay, "blendmode"), "multiply");
}

TEST_F(BitmapEffects, UnknownPresenceBitsAreIgnored) {
  // The bits 0x8020 name none of the five effects, so the two bytes after the head are passed over
  // by length alone. With no known effect, no record is made.
  Bytes t_bytes = {0x00, 0x06, 0x80, 0x20, 0xAB, 0xCD};
  uint32_t t_left = 1;
  ASSERT_EQ(Load(m_effects, t_bytes, &t_left), 0);
  EXPECT_EQ(t_left, 0u);
  EXPECT_EQ(m_effects, nullptr);
}

TEST_F(BitmapEffects, HostileFormsFailAndKeepTheRecord) {
  ASSERT_EQ(Set(kKyPropertyInnerShadow, "size", "3"), kKyExecStatusNormal);
  const KyBitmapEffects t_before = *m_effects;
  // Every cut of the full form runs out of data.
  for (size_t t_cut = 0; t_cut < kAllBytes.size(); t_cut++) {
    SCOPED_TRACE(t_cut);
    // The cuts run from 0, an empty block, to 44, one byte short of the full form.
    Bytes t_bytes(kAllBytes.begin(), kAllBytes.begin() + static_cast<long>(t_cut));
    EXPECT_NE(Load(m_effects, t_bytes), 0);
    ASSERT_NE(m_effects, nullptr);
    EXPECT_EQ(memcmp(m_effects, &t_before, sizeof t_before), 0);
  }
  // A length too short for the effects the bits name, and one promising more
  // bytes than the block has.
  const Bytes t_bad[] = {
      {0x00, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x00, 0x0D, 0x00, 0x10, 0, 0, 0, 0, 0},
      {0xFF, 0xFF, 0x00, 0x00},
  };
  // The first length, 4, covers just the head although a drop shadow needs 14. The second promises
  // 13 bytes where 9 exist, and the third 65535 where 4 exist.
  for (const Bytes &t_bytes : t_bad) {
    EXPECT_NE(Load(m_effects, t_bytes), 0);
    ASSERT_NE(m_effects, nullptr);
    EXPECT_EQ(memcmp(m_effects, &t_before, sizeof t_before), 0);
  }
}

TEST_F(BitmapEffects, DropShadowAndOuterGlowGrowTheRectangle) {
  const KyRectangle t_rect = {0, 0, 10, 10};
  KyRectangle t_grown;
  KyBitmapEffectsGrowRect(nullptr, t_rect, t_grown);
  EXPECT_EQ(memcmp(&t_grown, &t_rect, sizeof t_rect), 0);
  EXPECT_TRUE(KyBitmapEffectsFitsRect(nullptr));

  // Inner effects and the overlay stay within the shape, so even size 50 leaves the rectangle as
  // it was.
  ASSERT_EQ(Set(kKyPropertyInnerShadow, "size", "50"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyInnerGlow, "size", "50"), kKyExecStatusNormal);
  ASSERT_EQ(Set(kKyPropertyColorOverlay, "opacity", "1"), kKyExecStatusNormal);
  KyBitmapEffectsGrowRect(m_effects, t_rect, t_grown);
  EXPECT_EQ(memcmp(&t_grown, &t_rect, sizeof t_rect), 0);
  EXPECT_TRUE(KyBitmapEffectsFitsRect(m_effects));

  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "5"), kKyExecStatusNormal);
  EXPECT_FALSE(KyBitmapEffectsFitsRect(m_effects));
  KyBitmapEffectsGrowRect(m_effects, t_rect, t_grown);
  // At 60 degrees and distance 5 the shadow moves by 2.5 and 4.33, rounded to (3, 4), and spreads
  // by its size 5. So x is 0 + 3 - 5 = -2, y is 0 + 4 - 5 = -1, and each side is 10 + 2 * 5 = 20.
  EXPECT_EQ(t_grown.x, -2);
  EXPECT_EQ(t_grown.y, -1);
  EXPECT_EQ(t_grown.width, 20);
  EXPECT_EQ(t_grown.height, 20);

  ASSERT_EQ(Set(kKyPropertyOuterGlow, "size", "8"), kKyExecStatusNormal);
  KyBitmapEffectsGrowRect(m_effects, t_rect, t_grown);
  // The result covers both effects. The glow reaches from -8 to 18 on each axis and the shadow
  // down to 19, so the width is 18 + 8 = 26 and the height 19 + 8 = 27.
  EXPECT_EQ(t_grown.x, -8);
  EXPECT_EQ(t_grown.y, -8);
  EXPECT_EQ(t_grown.width, 26);
  EXPECT_EQ(t_grown.height, 27);
}

TEST_F(BitmapEffects, TheClipTakesInWhatCastsIntoIt) {
  const KyRectangle t_shape = {0, 0, 100, 100};
  const KyRectangle t_clip = {50, 50, 10, 10};
  KyRectangle t_result;
  KyBitmapEffectsComputeClip(nullptr, t_shape, t_clip, t_result);
  EXPECT_EQ(memcmp(&t_result, &t_clip, sizeof t_clip), 0);

  // The drop shadow at 60 degrees, distance 5, moves by (3, 4): the source is
  // the clip moved back, grown by the size 5, cut to the shape.
  ASSERT_EQ(Set(kKyPropertyDropShadow, "size", "5"), kKyExecStatusNormal);
  KyBitmapEffectsComputeClip(m_effects, t_shape, t_clip, t_result);
  // x is 50 - 3 - 5 = 42 and y is 50 - 4 - 5 = 41; each side is 10 + 2 * 5 = 20. The clip itself,
  // from 50 to 60, already lies inside.
  EXPECT_EQ(t_result.x, 42);
  EXPECT_EQ(t_result.y, 41);
  EXPECT_EQ(t_result.width, 20);
  EXPECT_EQ(t_result.height, 20);

  // A glow of size 60 grows the visible part; the shape bounds the result.
  ASSERT_EQ(Set(kKyPropertyInnerGlow, "size", "60"), kKyExecStatusNormal);
  KyBitmapEffectsComputeClip(m_effects, t_shape, t_clip, t_result);
  // Growing the clip by 60 gives -10 to 120, which the shape cuts to 0 to 100.
  EXPECT_EQ(memcmp(&t_result, &t_shape, sizeof t_shape), 0);

  // A clip outside the shape needs nothing of it.
  const KyRectangle t_outside = {300, 300, 10, 10};
  KyBitmapEffectsComputeClip(m_effects, t_shape, t_outside, t_result);
  EXPECT_TRUE(KyRectangleIsEmpty(t_result));
}

}  // namespace
