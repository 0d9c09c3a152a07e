// The button object: defaults, properties with their errors, the record
// (tag 8 with its tag-9 hilites and its part of the extended block) read
// and written byte for byte, old files, per-card hilites and families.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/button.h"
#include "core/error_list.h"
#include "core/geometry.h"
#include "core/scoped_restore.h"
#include "core/eval_context.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/group.h"
#include "objects/object_pickle.h"
#include "objects/stack.h"
#include "support/two_card_stack.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for tests that drive a button through text properties and through its saved bytes.
// place() makes live buttons on m_stack, set() and get() go through setprop and getprop, and
// save() and load() are inverses that agree on one trailing zero byte after the record.
class ButtonTest : public KyTwoCardStackTest {
 protected:
  const char *stackname() const override { return "Buttons"; }

  // The id is taken from the stack before the button is appended to it. The button is not added to
  // m_loaded, so the fixture's destructor does not delete it. The rectangle spans 10,20 to 90,44,
  // which the old-file test relies on.
  KyButton *place() {
    KyButton *t_button = new KyButton();
    t_button->setidfield(m_stack->newid());
    t_button->setrect(KyRectangleSet(10, 20, 80, 24));
    m_stack->appendcontrol(t_button);
    t_button->setparent(m_stack);
    return t_button;
  }
  // Returns the status instead of asserting it, so that a test can also expect a refusal. Error
  // codes raised on the way stay in Kyexecerrors until execerrors() fetches them. p_card matters
  // to properties that differ per card, such as an unshared hilite.
  KyExecStatus set(KyButton *p_button, KyPropertyCode p_which, const std::string &p_value, uint32_t p_card = 0) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    return p_button->setprop(p_card, p_which, t_value, false);
  }
  // A failed read or a failed conversion to text comes back as "<error>", which then shows up as a
  // mismatch in the caller's comparison. The string is built from pointer and length, so zero
  // bytes inside UTF-16 text survive.
  std::string get(KyButton *p_button, KyPropertyCode p_which, uint32_t p_card = 0) {
    KyEvalContext t_value;
    if (p_button->getprop(p_card, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    if (!t_value.ensurestring()) return "<error>";
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }
  // Clears the list after copying its text, so the next call sees just the errors raised since
  // this one. A list that does not exist yet counts as no errors.
  std::string execerrors() {
    if (Kyexecerrors == nullptr) return "";
    std::string t_text(Kyexecerrors->gettext().chars, Kyexecerrors->gettext().length);
    Kyexecerrors->clear();
    return t_text;
  }
  // The returned bytes are one longer than the record because of the zero pushed at the end. Tests
  // that count from the end of the result have to allow for it.
  Bytes save(KyButton *p_button) {
    int t_status = kKyStreamError;
    // Starts out as an error, so the check below passes only if the stream call reports success.
    Bytes t_bytes = StreamBytes([&](KyStream *s) { return p_button->save(s, false, false); }, t_status);
    EXPECT_EQ(t_status, kKyStreamDone);
    t_bytes.push_back(0);  // what follows a record in a file
    return t_bytes;
  }
  // Follows the path of a file reader: the tag byte picks the control, then the control reads its
  // own body, for which the tag is already consumed. On failure it returns nullptr and gives the
  // reason through r_status; on success the fixture owns the button, so callers must not delete
  // it.
  KyButton *load(const Bytes &p_bytes, const char *p_version = "5.5", int *r_status = nullptr) {
    KyStream *t_stream = StreamOnBytes(p_bytes);
    uint8_t t_tag = 0;
    int t_status = KyStreamReadUInt8(t_tag, t_stream);
    KyControl *t_control = t_status == kKyStreamDone ? KyNewControlForRecordTag(t_tag, m_stack) : nullptr;
    EXPECT_EQ(t_tag, kKyButtonRecordTag);
    if (t_status == kKyStreamDone) t_status = t_control != nullptr ? t_control->load(t_stream, p_version) : 2;
    // Starts at a value other than 0, so a failed read cannot pass for the terminator.
    uint8_t t_next = 0xFF;
    if (t_status == kKyStreamDone) {
      // The byte after the record must be the zero that save() added. A load that reads too few or
      // too many bytes stops at another place and is normally caught here.
      EXPECT_EQ(KyStreamReadUInt8(t_next, t_stream), kKyStreamDone);
      EXPECT_EQ(t_next, 0);
    }
    KyStreamClose(t_stream);
    if (r_status != nullptr) *r_status = t_status;
    if (t_status != kKyStreamDone) {
      // A control that failed halfway was never put in m_loaded, so it has to be freed here. When
      // the tag gave no control the pointer is null and delete does nothing.
      delete t_control;
      return nullptr;
    }
    EXPECT_EQ(t_control->gettype(), kKyObjectTypeButton);
    // A loaded button gets the stack as its parent but is not appended to the stack's controls,
    // which is why m_loaded has to keep it.
    t_control->setparent(m_stack);
    m_loaded.push_back(t_control);
    return static_cast<KyButton *>(t_control);
  }

  KyScriptHarness m_harness;
  // Controls the fixture must delete itself: what load() returned and the copy made by the clone
  // test.
  std::vector<KyControl *> m_loaded;

  // The body runs before m_loaded and the base fixture are destroyed, so the pointers are still
  // there to delete.
  ~ButtonTest() override {
    for (KyControl *t_control : m_loaded) delete t_control;
  }
};

// Big-endian, the order in which the record holds its ids: 9 becomes 00 00 00 09.
Bytes U32(uint32_t p_value) {
  return {static_cast<uint8_t>(p_value >> 24), static_cast<uint8_t>(p_value >> 16), static_cast<uint8_t>(p_value >> 8),
          static_cast<uint8_t>(p_value)};
}

// Replaces the one run of p_from in p_bytes by p_to, and drops p_before
// bytes in front of it.
Bytes Splice(const Bytes &p_bytes, const Bytes &p_from, const Bytes &p_to, long p_before = 0) {
  // Finds the first run of p_from; the checks below insist that it is also the last one, since
  // replacing the wrong match would build a misleading record.
  auto t_at = std::search(p_bytes.begin(), p_bytes.end(), p_from.begin(), p_from.end());
  EXPECT_NE(t_at, p_bytes.end());
  // EXPECT_NE reports a missing run but does not stop the function, so it returns here before the
  // end iterator is used.
  if (t_at == p_bytes.end()) return p_bytes;
  // Searching from one byte further on, not from the end of the match, also finds a second run
  // that overlaps the first.
  EXPECT_EQ(std::search(t_at + 1, p_bytes.end(), p_from.begin(), p_from.end()), p_bytes.end());
  // Keeps the bytes up to p_before short of the match. With the match at offset 50 and p_before 1,
  // offsets 0 to 48 stay and byte 49 is dropped. At least p_before bytes must precede the match.
  Bytes t_out(p_bytes.begin(), t_at - p_before);
  t_out.insert(t_out.end(), p_to.begin(), p_to.end());
  t_out.insert(t_out.end(), t_at + static_cast<long>(p_from.size()), p_bytes.end());
  return t_out;
}

// Reads the defaults of an untouched button as a script would see them, so a changed default in
// the constructor or a changed text form both fail here.
TEST_F(ButtonTest, NewButtonHasItsDefaults) {
  KyButton *t_button = place();
  const std::pair<KyPropertyCode, const char *> t_expected[] = {
      {kKyPropertyStyle, "standard"},      {kKyPropertyAutoHilite, "true"},   {kKyPropertySharedHilite, "true"},
      {kKyPropertyShowName, "true"},       {kKyPropertyMenuHistory, "1"},     {kKyPropertyMenuLines, "5"},
      {kKyPropertyMenuMouseButton, "1"},   {kKyPropertyMenuMode, ""},         {kKyPropertyIconGravity, ""},
      {kKyPropertyAutoArm, "false"},       {kKyPropertyArmBorder, "true"},    {kKyPropertyHiliteFill, "true"},
      {kKyPropertyHilite, "false"},        {kKyPropertyFamily, "0"},          {kKyPropertyAcceleratorKey, ""},
      {kKyPropertyAcceleratorModifiers, ""}, {kKyPropertyLabel, ""},          {kKyPropertyIcon, "0"},
      {kKyPropertyFormattedWidth, "0"},    {kKyPropertyTraversalOn, "true"},
  };
  for (const auto &t_row : t_expected) EXPECT_EQ(get(t_button, t_row.first), t_row.second) << t_row.first;
  EXPECT_STREQ(t_button->gettypename(), "button");
}

// The rows run in order on one button, and many depend on what earlier rows left. A refused value
// must leave the property as it was: family "17" still reads 15 because the row before the refusal
// set 15. Inserting or moving a row can therefore change the answers expected further down.
TEST_F(ButtonTest, PropertiesReadAndSetWithTheirErrors) {
  KyButton *t_button = place();
  struct Case {
    KyPropertyCode which;
    const char *value;
    KyExecStatus status;
    const char *error;  // the first error code added, or ""
    // May differ from the property set, to show a side effect. Setting the style to radiobutton is
    // checked through sharedHilite, which turns false, and setting icon 12 through showIcon, which
    // turns true.
    KyPropertyCode read;
    // The text read back after the set, whether it was accepted or not. Some values are accepted
    // yet read differently: an unknown style becomes standard, and accelerator key "xyz" becomes
    // "x".
    const char *answer;
  } t_cases[] = {
      {kKyPropertyStyle, "radiobutton", kKyExecStatusNormal, "", kKyPropertySharedHilite, "false"},
      {kKyPropertyStyle, "radioButton", kKyExecStatusNormal, "", kKyPropertyStyle, "radiobutton"},
      {kKyPropertyStyle, "transparent", kKyExecStatusNormal, "", kKyPropertyStyle, "transparent"},
      {kKyPropertyStyle, "shadow", kKyExecStatusNormal, "", kKyPropertyStyle, "shadow"},
      {kKyPropertyStyle, "opaque", kKyExecStatusNormal, "", kKyPropertyStyle, "opaque"},
      {kKyPropertyStyle, "roundrect", kKyExecStatusNormal, "", kKyPropertyStyle, "roundrect"},
      {kKyPropertyStyle, "menu", kKyExecStatusNormal, "", kKyPropertyStyle, "menu"},
      {kKyPropertyStyle, "whatever", kKyExecStatusNormal, "", kKyPropertyStyle, "standard"},
      {kKyPropertyAutoArm, "maybe", kKyExecStatusError, "352", kKyPropertyAutoArm, "false"},
      {kKyPropertyAutoArm, "true", kKyExecStatusNormal, "", kKyPropertyAutoArm, "true"},
      {kKyPropertyArmed, "sure", kKyExecStatusError, "352", kKyPropertyArmed, "false"},
      {kKyPropertyArmed, "true", kKyExecStatusNormal, "", kKyPropertyArmed, "true"},
      {kKyPropertyVisited, "true", kKyExecStatusNormal, "", kKyPropertyVisited, "true"},
      {kKyPropertyVisited, "seen", kKyExecStatusError, "352", kKyPropertyVisited, "true"},
      {kKyPropertyHilite, "mixed", kKyExecStatusNormal, "", kKyPropertyHilite, "false"},
      {kKyPropertyHilite, "often", kKyExecStatusError, "352", kKyPropertyHilite, "false"},
      {kKyPropertyLabelWidth, "wide", kKyExecStatusError, "351", kKyPropertyLabelWidth, "0"},
      {kKyPropertyLabelWidth, "40", kKyExecStatusNormal, "", kKyPropertyLabelWidth, "40"},
      {kKyPropertyFamily, "x", kKyExecStatusError, "53", kKyPropertyFamily, "0"},
      {kKyPropertyFamily, "15", kKyExecStatusNormal, "", kKyPropertyFamily, "15"},
      // Four bits are stored: 17 would come back as family 1.
      {kKyPropertyFamily, "17", kKyExecStatusError, "53", kKyPropertyFamily, "15"},
      {kKyPropertyMenuHistory, "x", kKyExecStatusError, "55", kKyPropertyMenuHistory, "1"},
      {kKyPropertyMenuHistory, "3", kKyExecStatusNormal, "", kKyPropertyMenuHistory, "3"},
      {kKyPropertyMenuLines, "x", kKyExecStatusError, "56", kKyPropertyMenuLines, "5"},
      {kKyPropertyMenuLines, "9", kKyExecStatusNormal, "", kKyPropertyMenuLines, "9"},
      {kKyPropertyMenuLines, "", kKyExecStatusNormal, "", kKyPropertyMenuLines, "5"},
      {kKyPropertyMenuMouseButton, "x", kKyExecStatusError, "54", kKyPropertyMenuMouseButton, "1"},
      {kKyPropertyMenuMouseButton, "0", kKyExecStatusNormal, "", kKyPropertyMenuMouseButton, "0"},
      {kKyPropertyMenuMouseButton, "256", kKyExecStatusError, "54", kKyPropertyMenuMouseButton, "0"},
      {kKyPropertyMnemonic, "q", kKyExecStatusError, "57", kKyPropertyMnemonic, "0"},
      {kKyPropertyMnemonic, "2", kKyExecStatusNormal, "", kKyPropertyMnemonic, "2"},
      {kKyPropertyMnemonic, "256", kKyExecStatusError, "57", kKyPropertyMnemonic, "2"},
      {kKyPropertyAcceleratorModifiers, "shift, alt", kKyExecStatusNormal, "", kKyPropertyAcceleratorModifiers,
       "shift,alt"},
      {kKyPropertyAcceleratorModifiers, "meta", kKyExecStatusError, "52", kKyPropertyAcceleratorModifiers,
       "shift,alt"},
      {kKyPropertyAcceleratorModifiers, "command,option", kKyExecStatusNormal, "", kKyPropertyAcceleratorModifiers,
       "control,alt"},
      {kKyPropertyAcceleratorKey, "f5", kKyExecStatusNormal, "", kKyPropertyAcceleratorKey, "f5"},
      {kKyPropertyAcceleratorKey, "a", kKyExecStatusNormal, "", kKyPropertyAcceleratorKey, "a"},
      {kKyPropertyAcceleratorKey, "xyz", kKyExecStatusNormal, "", kKyPropertyAcceleratorKey, "x"},
      {kKyPropertyAcceleratorKey, "", kKyExecStatusNormal, "", kKyPropertyAcceleratorKey, ""},
      {kKyPropertyMenuMode, "pulldown", kKyExecStatusNormal, "", kKyPropertyMenuMode, "pulldown"},
      {kKyPropertyMenuMode, "", kKyExecStatusNormal, "", kKyPropertyMenuMode, ""},
      {kKyPropertyIconGravity, "topLeft", kKyExecStatusNormal, "", kKyPropertyIconGravity, "topLeft"},
      {kKyPropertyIconGravity, "sideways", kKyExecStatusNormal, "", kKyPropertyIconGravity, "topLeft"},
      {kKyPropertyIcon, "12", kKyExecStatusNormal, "", kKyPropertyShowIcon, "true"},
      {kKyPropertyHoverIcon, "14", kKyExecStatusNormal, "", kKyPropertyHoverIcon, "14"},
      {kKyPropertyIcon, "0", kKyExecStatusNormal, "", kKyPropertyShowIcon, "true"},
      {kKyPropertyHoverIcon, "0", kKyExecStatusNormal, "", kKyPropertyShowIcon, "false"},
      {kKyPropertyLabel, "Go", kKyExecStatusNormal, "", kKyPropertyLabel, "Go"},
      {kKyPropertyAcceleratorText, "Ctrl+G", kKyExecStatusNormal, "", kKyPropertyAcceleratorText, "Ctrl+G"},
      {kKyPropertyText, "One\nTwo", kKyExecStatusNormal, "", kKyPropertyText, "One\nTwo"},
      {kKyPropertyDefault, "true", kKyExecStatusNormal, "", kKyPropertyDefault, "true"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::string(t_case.value) + " for " + std::to_string(t_case.which));
    EXPECT_EQ(set(t_button, t_case.which, t_case.value), t_case.status);
    // Fetched straight after the set and before the read, so errors of the getter are not mixed
    // in, and emptied for the next row.
    const std::string t_errors = execerrors();
    // The first code is the text before the first comma. Without a comma, find gives npos and
    // substr takes the whole text, which is "" when nothing was raised.
    EXPECT_EQ(t_errors.substr(0, t_errors.find(',')), t_case.error);
    EXPECT_EQ(get(t_button, t_case.read), t_case.answer);
  }
  // The last accelerator key row of the table set the key to empty, which is stored as 0.
  EXPECT_EQ(t_button->getacceleratorkey(), 0);
  // Written with a capital here, while the table used "f5"; both spellings are accepted.
  ASSERT_EQ(set(t_button, kKyPropertyAcceleratorKey, "F5"), kKyExecStatusNormal);
  EXPECT_EQ(t_button->getacceleratorkey(), 0xFFC2);
  // Left over from the "command,option" row, which reads back as "control,alt". Setting the key
  // does not touch the modifiers.
  EXPECT_EQ(t_button->getacceleratormodifiers(), 6);
}

// A label set as UTF-16 is kept in native form when that loses nothing, and otherwise turns the
// whole button to Unicode. Both directions are tried on the same button, so the second label also
// shows the change from native to Unicode.
TEST_F(ButtonTest, LabelsKeepTheirEncodingAndGoBackToNative) {
  KyButton *t_button = place();
  const char16_t t_wide[] = u"Caf\u00e9";
  KyEvalContext t_value;
  // The length is in bytes: four UTF-16 units make 8, and the terminating unit of the literal is
  // left out.
  t_value.copychars(reinterpret_cast<const char *>(t_wide), 8);
  ASSERT_EQ(t_button->setprop(0, kKyPropertyUnicodeLabel, t_value, false), kKyExecStatusNormal);
  // Every character has a native form, so the button is native again.
  EXPECT_FALSE(t_button->isunicode());
  // One byte per character in native form, with 0xE9 for the accented e.
  EXPECT_EQ(get(t_button, kKyPropertyLabel), "Caf\xe9");
  const char16_t t_greek[] = u"\u03a9m";
  // Two units, the omega and the m, make 4 bytes.
  t_value.copychars(reinterpret_cast<const char *>(t_greek), 4);
  ASSERT_EQ(t_button->setprop(0, kKyPropertyUnicodeLabel, t_value, false), kKyExecStatusNormal);
  // The omega has no native form, so the button has to stay Unicode even though the m has one.
  EXPECT_TRUE(t_button->isunicode());
  // The length is passed explicitly because the m has a zero byte in UTF-16, where a plain C
  // string would end early.
  EXPECT_EQ(get(t_button, kKyPropertyUnicodeLabel), std::string(reinterpret_cast<const char *>(t_greek), 4));
  // The other texts went along and come back as they were.
  ASSERT_EQ(set(t_button, kKyPropertyText, "A\nB"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_button, kKyPropertyText), "A\nB");
}

// Each button goes through save and load twice. The first pass brings the record to the form a
// file settles in; from then on loading and saving must reproduce the same bytes.
TEST_F(ButtonTest, RecordRoundTripsByteForByte) {
  struct Setting {
    KyPropertyCode which;
    const char *value;
  };
  const std::vector<std::vector<Setting>> t_buttons = {
      {},
      {{kKyPropertyStyle, "checkbox"}, {kKyPropertyLabel, "Check"}, {kKyPropertyFamily, "3"}},
      {{kKyPropertyStyle, "menu"},
       {kKyPropertyMenuMode, "option"},
       {kKyPropertyText, "a\nb\nc"},
       {kKyPropertyMenuHistory, "2"},
       {kKyPropertyMenuLines, "7"},
       {kKyPropertyMenuName, "Menus"}},
      {{kKyPropertyIcon, "1001"},
       {kKyPropertyHilitedIcon, "1002"},
       {kKyPropertyHoverIcon, "1003"},
       {kKyPropertyIconGravity, "bottomRight"},
       {kKyPropertyLabelWidth, "30"},
       {kKyPropertyLeftMargin, "9"},
       {kKyPropertyAcceleratorKey, "f12"},
       {kKyPropertyAcceleratorModifiers, "shift,command"},
       {kKyPropertyAcceleratorText, "Shift+F12"},
       {kKyPropertyMnemonic, "1"}},
      {{kKyPropertyStyle, "radiobutton"}, {kKyPropertyHilite, "true"}},
  };
  for (size_t i = 0; i < t_buttons.size(); i++) {
    SCOPED_TRACE(i);
    // A fresh button for each set of properties, so settings do not carry over from one round to
    // the next.
    KyButton *t_button = place();
    for (const Setting &t_setting : t_buttons[i])
      ASSERT_EQ(set(t_button, t_setting.which, t_setting.value), kKyExecStatusNormal) << t_setting.which;
    // A new button writes its margins; read back, four default margins
    // are a bit, so the file form is the second.
    KyButton *t_reread = load(save(t_button));
    ASSERT_NE(t_reread, nullptr);
    const Bytes t_first = save(t_reread);
    KyButton *t_loaded = load(t_first);
    ASSERT_NE(t_loaded, nullptr);
    // Compares the third save with the second. The first is not compared, since its margins may be
    // written in the longer form.
    EXPECT_EQ(save(t_loaded), t_first);
    // Compares with what the original button reads, not with the text in the table, because some
    // values read back differently: the modifier "command" comes back as "control".
    for (const Setting &t_setting : t_buttons[i]) {
      // The hilite is not compared as a property; whatever the record holds of it is covered by
      // the byte comparison above.
      if (t_setting.which == kKyPropertyHilite) continue;
      EXPECT_EQ(get(t_loaded, t_setting.which), get(t_button, t_setting.which)) << t_setting.which;
    }
    // A record cut short fails and says so.
    int t_status = 0;
    // One of the three bytes cut off is the zero that save() appended, so the record itself loses
    // its last two.
    const Bytes t_short(t_first.begin(), t_first.end() - 3);
    EXPECT_EQ(load(t_short, "5.5", &t_status), nullptr);
    EXPECT_NE(t_status, kKyStreamDone);
  }
}

// Saves one button twice with nothing but the menu mode changed, then finds the mode byte as the
// first place where the two records differ. This avoids a fixed offset, which would shift with
// other fields.
TEST_F(ButtonTest, MenuModesAboveFiveAreStoredOneLower) {
  KyButton *t_button = place();
  ASSERT_EQ(set(t_button, kKyPropertyMenuMode, "pulldown"), kKyExecStatusNormal);
  const Bytes t_pulldown = save(t_button);
  ASSERT_EQ(set(t_button, kKyPropertyMenuMode, "tabbed"), kKyExecStatusNormal);
  const Bytes t_tabbed = save(t_button);
  // Equal sizes make the byte-by-byte comparison below meaningful and keep its index inside both
  // records.
  ASSERT_EQ(t_pulldown.size(), t_tabbed.size());
  // The byte after family and menu mouse button (0x01): the menu mode.
  size_t t_at = 0;
  while (t_at < t_pulldown.size() && t_pulldown[t_at] == t_tabbed[t_at]) t_at++;
  // If the two records were the same the search would run to the end, and the index would not be
  // valid for the checks that follow.
  ASSERT_LT(t_at, t_pulldown.size());
  EXPECT_EQ(t_pulldown[t_at], 6);
  EXPECT_EQ(t_tabbed[t_at], 1);
  EXPECT_EQ(t_pulldown[t_at - 1], 0x01);
  // Loading has to undo the shift made on saving, so both modes are checked in this direction too.
  EXPECT_EQ(load(t_pulldown)->getmenumode(), kKyMenuModePulldown);
  EXPECT_EQ(load(t_tabbed)->getmenumode(), kKyMenuModeTabbed);
}

// Builds an old record out of a current one by swapping its icon block and dropping a byte, then
// loads it under two version strings. The version passed to load() decides how the same bytes are
// read.
TEST_F(ButtonTest, OldFilesHoldTwoIconsAndOlderOnesOtherRectangles) {
  KyButton *t_button = place();
  ASSERT_EQ(set(t_button, kKyPropertyIcon, "7"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_button, kKyPropertyHilitedIcon, "9"), kKyExecStatusNormal);
  // Saved, loaded and saved again to reach the settled form of the record, so that it can be
  // compared with what the old file gives after loading.
  const Bytes t_current = save(load(save(t_button)));
  Bytes t_five;
  // The five icon ids as they stand in a current record, with the hilited icon 9 ahead of the icon
  // 7. The nonzero ids help make the run unique, as Splice requires.
  for (uint32_t t_id : {0u, 0u, 9u, 7u, 0u}) {
    const Bytes t_word = U32(t_id);
    t_five.insert(t_five.end(), t_word.begin(), t_word.end());
  }
  // The old form holds just two ids, and in the other order: icon 7 first, then hilited icon 9.
  // Twenty bytes become eight, and with the dropped check byte the old record is 13 bytes shorter.
  Bytes t_two = U32(7);
  const Bytes t_hilite = U32(9);
  t_two.insert(t_two.end(), t_hilite.begin(), t_hilite.end());
  // Records before 2.7 have no check byte after the common part.
  const Bytes t_old = Splice(t_current, t_five, t_two, 1);

  KyButton *t_loaded = load(t_old, "2.2");
  ASSERT_NE(t_loaded, nullptr);
  EXPECT_EQ(get(t_loaded, kKyPropertyIcon), "7");
  EXPECT_EQ(get(t_loaded, kKyPropertyHilitedIcon), "9");
  // Saving always uses the current form, so a button read from the old record must give the same
  // bytes as the original.
  EXPECT_EQ(save(t_loaded), t_current);

  // Before 2.1 a traversable button without autoArm was drawn 2 larger.
  KyButton *t_oldest = load(t_old, "2.0");
  ASSERT_NE(t_oldest, nullptr);
  // The right and bottom edges are 10 + 80 = 90 and 20 + 24 = 44. Taking 2 off each side of
  // 10,20,90,44 gives 12,22,88,42.
  EXPECT_EQ(get(t_oldest, kKyPropertyRectangle), "12,22,88,42");
}

// The key is stored as a plain code and translated during loading, when Kyconvertcharset is set.
// The same bytes are loaded twice to show that the flag alone makes the difference.
TEST_F(ButtonTest, AcceleratorKeysAreTranslatedOnlyFromTheOtherCharacterSet) {
  KyButton *t_button = place();
  ASSERT_EQ(set(t_button, kKyPropertyAcceleratorKey, "\x8a"), kKyExecStatusNormal);
  const Bytes t_bytes = save(t_button);
  KyButton *t_native = load(t_bytes);
  ASSERT_NE(t_native, nullptr);
  EXPECT_EQ(t_native->getacceleratorkey(), 0x8A);
  {
    // The flag is global, so it is set just for this block and restored when the block ends, even
    // if the assertion leaves early.
    KyScopedRestore<bool> t_convert(Kyconvertcharset, true);
    KyButton *t_other = load(t_bytes);
    ASSERT_NE(t_other, nullptr);
    // The other set's 0x8A is a-diaeresis.
    EXPECT_EQ(t_other->getacceleratorkey(), 0xE4);
  }
}

// With sharedHilite off the button keeps one hilite per card id, and these are saved as records
// behind the button's own. With it on, one hilite serves all cards and no such records are written
// for a card copy.
TEST_F(ButtonTest, HilitesFollowTheCardUnlessShared) {
  KyButton *t_button = place();
  ASSERT_EQ(set(t_button, kKyPropertySharedHilite, "false"), kKyExecStatusNormal);
  const uint32_t t_first = m_cards[0]->getid();
  const uint32_t t_second = m_cards[1]->getid();
  // The card id selects which hilite is set; the first card must not notice.
  ASSERT_EQ(set(t_button, kKyPropertyHilite, "true", t_second), kKyExecStatusNormal);
  EXPECT_EQ(get(t_button, kKyPropertyHilite, t_first), "false");
  EXPECT_EQ(get(t_button, kKyPropertyHilite, t_second), "true");
  const Bytes t_bytes = save(load(save(t_button)));
  KyButton *t_loaded = load(t_bytes);
  ASSERT_NE(t_loaded, nullptr);
  // (Reading a hilite brings its record to the front of the ring.)
  EXPECT_EQ(save(t_loaded), t_bytes);
  // These reads come after the byte comparison because a read changes the order of the records,
  // and with it the bytes that a save would give.
  EXPECT_EQ(get(t_loaded, kKyPropertyHilite, t_second), "true");
  EXPECT_EQ(get(t_loaded, kKyPropertyHilite, t_first), "false");

  // A card copy writes only that card's record, under id 0.
  {
    // While the filter names a card, saving leaves out the hilites of the others. It is a global,
    // restored at the end of the block.
    KyScopedRestore<uint32_t> t_filter(Kypicklecardfilter, t_second);
    const Bytes t_copy = save(t_button);
    // The tag, four id bytes that are 0 in place of the real card id, and 1 for the hilite. The
    // last 0 is the terminator that save() adds.
    const Bytes t_record = {kKyCardDataTagButton, 0, 0, 0, 0, 1, 0};
    // Without enough bytes, the iterator computed below would point in front of the buffer.
    ASSERT_GE(t_copy.size(), t_record.size());
    EXPECT_TRUE(std::equal(t_record.begin(), t_record.end(), t_copy.end() - static_cast<long>(t_record.size())));
    // ... and a shared button none at all.
    ASSERT_EQ(set(t_button, kKyPropertySharedHilite, "true"), kKyExecStatusNormal);
    ASSERT_EQ(set(t_button, kKyPropertyHilite, "true"), kKyExecStatusNormal);
    const Bytes t_shared = save(t_button);
    // Seven bytes from the end is where the tag stood in the copy above, so a different byte there
    // shows that no such hilite record was written last.
    EXPECT_NE(t_shared[t_shared.size() - 7], kKyCardDataTagButton);
  }
  // Shared: the same hilite on every card.
  EXPECT_EQ(get(t_button, kKyPropertyHilite, t_first), "true");
  EXPECT_EQ(get(t_button, kKyPropertyHilite, t_second), "true");
}

// Hiliting a button clears the others of its family on the card, and leaves other families alone.
TEST_F(ButtonTest, ARadioFamilyKeepsOneHilite) {
  KyButton *t_buttons[3] = {place(), place(), place()};
  for (KyButton *t_button : t_buttons) {
    // The family is looked up among the controls of a card, so the buttons have to be placed on
    // one, not just belong to the stack.
    m_cards[0]->newcontrol(t_button);
    ASSERT_EQ(set(t_button, kKyPropertyFamily, "2"), kKyExecStatusNormal);
  }
  // Moves the third button out of family 2 to serve as the bystander.
  ASSERT_EQ(set(t_buttons[2], kKyPropertyFamily, "3"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_buttons[0], kKyPropertyHilite, "true"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_buttons[2], kKyPropertyHilite, "true"), kKyExecStatusNormal);
  // Hiliting the second button must clear the first, which shares family 2, while the third in
  // family 3 keeps its hilite.
  ASSERT_EQ(set(t_buttons[1], kKyPropertyHilite, "true"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_buttons[0], kKyPropertyHilite), "false");
  EXPECT_EQ(get(t_buttons[1], kKyPropertyHilite), "true");
  EXPECT_EQ(get(t_buttons[2], kKyPropertyHilite), "true");
}

TEST_F(ButtonTest, ACloneKeepsItsSettingsButNoIconGravity) {
  KyButton *t_button = place();
  ASSERT_EQ(set(t_button, kKyPropertyLabel, "Copy me"), kKyExecStatusNormal);
  // Set to something other than the empty default, so the empty value read from the clone shows
  // that the setting was not copied.
  ASSERT_EQ(set(t_button, kKyPropertyIconGravity, "center"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_button, kKyPropertyIcon, "5"), kKyExecStatusNormal);
  ASSERT_EQ(set(t_button, kKyPropertyFamily, "4"), kKyExecStatusNormal);
  KyControl *t_copy = t_button->clone(false, kKyPlacementAsIs, false);
  ASSERT_NE(t_copy, nullptr);
  // The clone is handed to the fixture for deletion before the checks that follow.
  m_loaded.push_back(t_copy);
  KyButton *t_clone = static_cast<KyButton *>(t_copy);
  EXPECT_EQ(get(t_clone, kKyPropertyLabel), "Copy me");
  EXPECT_EQ(get(t_clone, kKyPropertyIcon), "5");
  EXPECT_EQ(get(t_clone, kKyPropertyFamily), "4");
  EXPECT_EQ(get(t_clone, kKyPropertyIconGravity), "");
}

}  // namespace
