// Gradient records: the ramp text both ways, the keys and their errors, the
// whole array, and the stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/gradient_fill.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/variable_value.h"
#include "support/script_harness.h"

namespace {

// Converts the value in place and copies it by length. An array yields a marker that no expected
// text equals, so the comparison fails visibly.
std::string Text(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return "<array>";
  return std::string(p_value.getstring().chars, p_value.getstring().length);
}

class GradientFillTest : public ::testing::Test {
 protected:
  // Frees whatever record the test ended with. The pointer is null when a test made none or
  // removed it.
  void TearDown() override { KyGradientFillFree(m_record); }

  // Sets one key as a script would. The record is passed by reference, since the call may create
  // it. The 80 x 40 rectangle is what the default points are worked out from.
  KyExecStatus set(const char *p_key, const std::string &p_value) {
    KyName *t_key = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_key, t_key));
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    bool t_changed = false;
    const KyExecStatus t_status = KyGradientFillSetProp(m_record, t_value, t_key, t_changed, {0, 0, 80, 40});
    KyNameRelease(t_key);
    return t_status;
  }
  // A failed read comes back as "<error>", so a table can expect a failure as plain text.
  std::string get(const char *p_key) {
    KyName *t_key = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_key, t_key));
    KyEvalContext t_value;
    const KyExecStatus t_status = KyGradientFillGetProp(m_record, t_key, t_value);
    KyNameRelease(t_key);
    return t_status == kKyExecStatusNormal ? Text(t_value) : "<error>";
  }
  std::string errors() { return m_harness.call("nothing").execerrors; }

  KyScriptHarness m_harness;
  KyGradientFill *m_record = nullptr;
};

TEST_F(GradientFillTest, RampTextIsSortedClampedAndReadBack) {
  struct Case {
    const char *text;
    const char *stored;
    bool ok;
  };
  // Offsets are clamped to 0 to 1 and colours to 0 to 255, so 1.2 reads as 1, 300 as 255 and -4 as
  // 0. An alpha of 255 is left out when written back. In the last case the x becomes 0 and the
  // stops are still stored, although the parse reports failure.
  const Case t_cases[] = {
      {"1,255,0,0\n0.5,0,255,0\n0,0,0,255", "0.00000,0,0,255\n0.50000,0,255,0\n1.00000,255,0,0", true},
      {"0,300,-4,7\n1.2,1,2,3", "0.00000,255,0,7\n1.00000,1,2,3", true},
      {"0,1,2,3,128\n1,4,5,6,255", "0.00000,1,2,3,128\n1.00000,4,5,6", true},
      {"", "", true},
      {"0,1,x,3\n1,4,5,6", "0.00000,1,0,3\n1.00000,4,5,6", false},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    KyGradientStop *t_stops = nullptr;
    uint8_t t_count = 0;
    EXPECT_EQ(KyGradientRampParse(t_stops, t_count, KyStringSliceFromCString(t_case.text)), t_case.ok);
    KyEvalContext t_text;
    ASSERT_TRUE(KyGradientRampFormat(t_stops, t_count, t_text));
    EXPECT_EQ(Text(t_text), t_case.stored);
    // Written as i + 1 < t_count so that an empty ramp skips the loop; t_count - 1 would turn into
    // a huge unsigned number.
    for (uint32_t i = 0; i + 1 < t_count; i++) {
      EXPECT_LE(t_stops[i].offset, t_stops[i + 1].offset);
      // Two stops at the same offset have no distance between them, and the division below would
      // be by zero.
      if (t_stops[i].offset != t_stops[i + 1].offset) {
        // For stops at 0 and 65535 this is 0xFF000000 / 65535, cut to 65280.
        EXPECT_EQ(t_stops[i].step, 0xFF000000u / (t_stops[i + 1].offset - t_stops[i].offset));
      }
    }
    KyMemoryFree(t_stops);
  }
  KyGradientStop *t_stops = nullptr;
  uint8_t t_count = 0;
  KyGradientRampParse(t_stops, t_count, KyStringSliceFromCString("1,0,0,0\n0.5,0,0,0\n0,0,0,0"));
  ASSERT_EQ(t_count, 3);
  EXPECT_EQ(t_stops[0].offset, 0u);
  // Offsets are kept as 0 to 65535. Half of that is 32767.5, and the fraction is cut.
  EXPECT_EQ(t_stops[1].offset, 32767u);
  EXPECT_EQ(t_stops[2].offset, 65535u);
  KyMemoryFree(t_stops);
}

// The first key set on a null record builds a whole default record, and then the key is applied to
// it.
TEST_F(GradientFillTest, KeysMakeTheDefaultAndRefuseBadValues) {
  ASSERT_EQ(set("type", "radial"), kKyExecStatusNormal);
  ASSERT_NE(m_record, nullptr);
  EXPECT_EQ(get("type"), "radial");
  EXPECT_EQ(get("ramp"), "0.00000,0,0,0\n1.00000,255,255,255");
  // The default origin is the centre of the 80 x 40 rectangle. The other two points lie 30 to its
  // right and 15 below it, three eighths of the width and of the height.
  EXPECT_EQ(get("from"), "40,20");
  EXPECT_EQ(get("to"), "70,20");
  EXPECT_EQ(get("via"), "40,35");
  EXPECT_EQ(get("quality"), "normal");
  EXPECT_EQ(get("mirror"), "false");
  EXPECT_EQ(get("repeat"), "1");

  struct Case {
    const char *key;
    const char *value;
    uint16_t error;  // 0: accepted
    const char *reads;
  };
  // The rows share one record and run in order, so a refused value reads back what an earlier row
  // left: "many" still reads the 255 that 1000 was clamped to. "square" has to come before the row
  // that changes the type to none.
  const Case t_cases[] = {
      {"repeat", "0", 0, "1"},         {"repeat", "1000", 0, "255"},   {"repeat", "many", 233, "255"},
      {"mirror", "yes", 658, "false"}, {"wrap", "true", 0, "true"},    {"type", "square", 660, "radial"},
      {"type", "0", 0, "none"},        {"ramp", "0,1,2", 661, nullptr}, {"from", "3", 662, "40,20"},
      {"quality", "best", 663, "normal"}, {"quality", "GOOD", 0, "good"}, {"colour", "red", 664, "<error>"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::string(t_case.key) + " " + t_case.value);
    // Run for its effect on the harness, so that the check below sees the error of this row and
    // not one from the row before.
    errors();
    const KyExecStatus t_status = set(t_case.key, t_case.value);
    EXPECT_EQ(t_status, t_case.error == 0 ? kKyExecStatusNormal : kKyExecStatusError);
    if (t_case.error != 0) {
      // The codes in the table all have three digits, so four characters cover the code and the
      // comma after it.
      EXPECT_EQ(m_harness.execerrors().substr(0, 4), std::to_string(t_case.error) + ",");
    }
    // The ramp row gives no expected text, so what a refused ramp leaves is not checked.
    if (t_case.reads != nullptr) {
      EXPECT_EQ(get(t_case.key), t_case.reads);
    }
  }
}

TEST_F(GradientFillTest, WholeArraysKeepWhatTheyLeaveOutAndEmptyRemoves) {
  // Gives the array something to act on: a record that already has a type and a ramp to keep or
  // lose.
  ASSERT_EQ(set("type", "conical"), kKyExecStatusNormal);
  KyVariableValue t_array;
  ASSERT_TRUE(t_array.setnewarray(8));
  KyEvalContext t_element;
  t_element.copycstring("3,4");
  ASSERT_TRUE(t_array.storeelement(t_element, KyStringSliceFromCString("from")));
  KyEvalContext t_value;
  t_value.setarray(&t_array, false);
  bool t_changed = false;
  // A null key means that the value stands for the whole gradient.
  ASSERT_EQ(KyGradientFillSetProp(m_record, t_value, nullptr, t_changed, {0, 0, 80, 40}), kKyExecStatusNormal);
  EXPECT_TRUE(t_changed);
  EXPECT_EQ(get("type"), "conical") << "no type element keeps the kind";
  EXPECT_EQ(get("from"), "3,4");
  EXPECT_EQ(get("ramp"), "") << "no ramp element leaves no stops";
  EXPECT_EQ(m_harness.execerrors(), "") << "the keys that failed say nothing";

  // A fresh context is empty, and an empty value for the whole gradient frees the record and sets
  // the pointer to null.
  KyEvalContext t_empty;
  ASSERT_EQ(KyGradientFillSetProp(m_record, t_empty, nullptr, t_changed, {0, 0, 80, 40}), kKyExecStatusNormal);
  EXPECT_EQ(m_record, nullptr);
  EXPECT_TRUE(t_changed);
}

TEST_F(GradientFillTest, StoredFormRoundTrips) {
  ASSERT_EQ(set("ramp", "0,255,0,0\n0.25,0,255,0,100\n1,0,0,255"), kKyExecStatusNormal);
  ASSERT_EQ(set("type", "diamond"), kKyExecStatusNormal);
  ASSERT_EQ(set("mirror", "true"), kKyExecStatusNormal);
  ASSERT_EQ(set("quality", "good"), kKyExecStatusNormal);
  ASSERT_EQ(set("repeat", "7"), kKyExecStatusNormal);
  ASSERT_EQ(set("via", "-5,300"), kKyExecStatusNormal);
  // The size announced beforehand has to equal the number of bytes really written, which is
  // compared again after the save.
  EXPECT_EQ(KyGradientFillSavedSize(m_record), 33u);

  KyStream *t_stream = KyStreamCreateGrowable();
  {
    KyObjectOutputStream t_writer(t_stream);
    ASSERT_EQ(KyGradientFillSave(m_record, t_writer), 0);
    // The writer must hand its bytes on to the stream before the buffer is taken below.
    ASSERT_EQ(t_writer.flush(), 0);
  }
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), 0);
  ASSERT_EQ(t_length, 33u);
  const uint8_t *t_data = static_cast<const uint8_t *>(t_bytes);
  // Shifts bind tighter than the ors, so this is 96 + 4 + 2 = 102: several settings share the
  // first byte.
  EXPECT_EQ(t_data[0], 6 << 4 | 1 << 2 | 2);
  EXPECT_EQ(t_data[2], 3);

  KyGradientFill *t_read = nullptr;
  // Made from a different rectangle on purpose: its default points are not those of the saved
  // record, so a point that load missed would show.
  ASSERT_TRUE(KyGradientFillCreate(t_read, {0, 0, 10, 10}));
  KyStream *t_in = KyStreamCreateOnMemory(KyStringSliceMake(static_cast<const char *>(t_bytes), t_length));
  {
    KyObjectInputStream t_reader(t_in, t_length);
    EXPECT_EQ(KyGradientFillLoad(t_read, t_reader), 0);
  }
  KyStreamClose(t_in);
  KyMemoryFree(t_bytes);
  // get reads only m_record, so the loaded record is swapped in while its values are collected and
  // swapped out again before they are compared. After that TearDown frees the original and the
  // last line frees the loaded one.
  std::swap(m_record, t_read);
  const std::string t_keys[] = {"type", "ramp", "from", "to", "via", "quality", "mirror", "repeat", "wrap"};
  std::vector<std::string> t_loaded;
  for (const std::string &t_key : t_keys) t_loaded.push_back(get(t_key.c_str()));
  std::swap(m_record, t_read);
  for (size_t i = 0; i < t_loaded.size(); i++) EXPECT_EQ(t_loaded[i], get(t_keys[i].c_str())) << t_keys[i];
  KyGradientFillFree(t_read);
}

}  // namespace
