// The objects chunk tests resolve and change: a main stack of four cards
// with groups, controls and clips, substacks and a second main stack; test
// fields and buttons whose text the chunk reaches through the field hooks
// and the text properties; and helpers to parse and run chunks.
//
// The main stack "Main" (the default stack):
//   cards   Alpha 1002 (current), Beta 1003 (marked), Gamma 1004, Delta 1005
//           (marked)
//   Frame   1006, a background group on Alpha, Beta and Gamma, holding
//           field Notes 1007 and button Save 1008
//   OK      1009, a button on Alpha
//   Tools   1010, a card group on Alpha, holding button Help 1011
//   Comment 1012, a field on Beta
//   clips   audio Ding 1013, Dong 1014; video Intro 1015
// with substacks Sub (button Far 3001) and Sub2 (alt id 12, button Near
// 4001), and a second main stack Other (alt id 33, button Elsewhere 5001).
#ifndef KY_TESTS_SCRIPT_CHUNK_FIXTURE_H
#define KY_TESTS_SCRIPT_CHUNK_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/chunk_object_resolver.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "script/chunk.h"
#include "script/chunk_services.h"
#include "script/chunk_text.h"
#include "script/cursor.h"
#include "support/deleted_objects.h"
#include "support/seam_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace chunktest {

// A control of a class that has no class of its own yet.
class Widget : public KyControl {
 public:
  explicit Widget(uint32_t p_type) : m_type(p_type) {}
  uint32_t gettype() override { return m_type; }

 private:
  uint32_t m_type;
};

// A field: one text for every card, changed only through the hooks, which
// record what they were asked.
class TestField : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeField; }
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override {
    if (p_which != kKyPropertyText) return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
    if (!p_value.ensurestring()) return kKyExecStatusError;
    text = Text(p_value.getstring());
    return kKyExecStatusNormal;
  }
  std::string text;
  // "start,end,text" of every settextindex, and the last selection.
  std::vector<std::string> edits;
  int32_t selected_start = -1, selected_end = -1;
  // The ranges the click, found and selection functions answer (-1: none).
  int32_t range_start = -1, range_end = -1;
  std::string atts;  // "which,start,end,whole" of the last text-attribute call
  // Opening needs a window; the chunk asks only whether it is open.
  void markopen() { m_open_count = 1; }
};

// A button whose text is its menu; "unicodeText" is the same in UTF-16.
class TestButton : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeButton; }
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override {
    if (p_which == kKyPropertyText) return r_value.copychars(text.data(), text.size()) ? kKyExecStatusNormal
                                                                                        : kKyExecStatusError;
    if (p_which == kKyPropertyUnicodeText) {
      if (!r_value.copychars(text.data(), text.size()) || !r_value.nativetounicode()) return kKyExecStatusError;
      return kKyExecStatusNormal;
    }
    return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override {
    if (p_which == kKyPropertyText || p_which == kKyPropertyUnicodeText) {
      if (p_which == kKyPropertyUnicodeText && !p_value.unicodetonative()) return kKyExecStatusError;
      if (!p_value.ensurestring()) return kKyExecStatusError;
      text = Text(p_value.getstring());
      return kKyExecStatusNormal;
    }
    if (p_which == kKyPropertyMenuHistory) {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      menuhistory = Text(p_value.getstring());
      return kKyExecStatusNormal;
    }
    return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  }
  // Opening needs a window; the chunk asks only whether it is open.
  void markopen() { m_open_count = 1; }
  std::string text;
  std::string menuhistory;
};

inline TestField *AsField(KyObject *p_object) { return static_cast<TestField *>(p_object); }

// The field layer over TestField.
class FakeFieldServices : public KyChunkFieldServices {
 public:
  bool getplaintext(KyObject *p_field, uint32_t, KyEvalContext &r_text, bool p_native, bool &r_unicode) override {
    EXPECT_TRUE(p_native);
    r_unicode = false;
    return r_text.copychars(AsField(p_field)->text.data(), AsField(p_field)->text.size());
  }
  // Lines are the text between line feeds, as a field's paragraphs.
  bool getlines(KyObject *p_field, uint32_t, uint32_t p_first, uint32_t p_count, KyEvalContext &r_text,
                int32_t &r_start, bool &r_found) override {
    const std::string &t_text = AsField(p_field)->text;
    size_t t_at = 0;
    r_found = false;
    for (uint32_t i = 0; i < p_first; i++) {
      size_t t_feed = t_text.find('\n', t_at);
      if (t_feed == std::string::npos) return true;
      t_at = t_feed + 1;
    }
    size_t t_end = t_at;
    for (uint32_t i = 0; i < p_count && t_end != std::string::npos; i++)
      t_end = t_text.find('\n', i == 0 ? t_end : t_end + 1);
    if (p_count == 0) t_end = t_at;
    if (t_end == std::string::npos) t_end = t_text.size();
    r_found = true;
    r_start = static_cast<int32_t>(t_at);
    return r_text.copychars(t_text.data() + t_at, t_end - t_at);
  }
  bool countlines(KyObject *p_field, uint32_t, uint32_t &r_count) override {
    const std::string &t_text = AsField(p_field)->text;
    r_count = KyChunkCountDelimited(t_text.data(), static_cast<uint32_t>(t_text.size()), '\n');
    return true;
  }
  bool settextindex(KyObject *p_field, uint32_t, int32_t p_start, int32_t p_end, const KyStringSlice &p_text,
                    bool p_unicode) override {
    TestField *t_field = AsField(p_field);
    if (p_unicode || p_start < 0 || p_end < p_start || static_cast<size_t>(p_end) > t_field->text.size())
      return false;
    std::string t_new = Text(p_text);
    t_field->edits.push_back(std::to_string(p_start) + "," + std::to_string(p_end) + "," + t_new);
    t_field->text.replace(p_start, p_end - p_start, t_new);
    return true;
  }
  bool locatechar(KyObject *p_field, bool, bool, bool, uint32_t, int32_t &r_start, int32_t &r_end) override {
    return range(p_field, r_start, r_end);
  }
  bool foundrange(KyObject *p_field, bool, uint32_t, int32_t &r_start, int32_t &r_end) override {
    return range(p_field, r_start, r_end);
  }
  bool selectedrange(KyObject *p_field, bool, int32_t &r_start, int32_t &r_end) override {
    return range(p_field, r_start, r_end);
  }
  bool seltext(KyObject *p_field, int32_t p_start, int32_t p_end, bool) override {
    AsField(p_field)->selected_start = p_start;
    AsField(p_field)->selected_end = p_end;
    return true;
  }
  bool gettextatts(KyObject *p_field, uint32_t, KyPropertyCode p_which, KyEvalContext &r_value, KyName *,
                   int32_t p_start, int32_t p_end, bool p_whole, bool) override {
    r_value.setstaticcstring("bold");
    return textatts(p_field, p_which, p_start, p_end, p_whole);
  }
  bool settextatts(KyObject *p_field, uint32_t, KyPropertyCode p_which, KyEvalContext &, KyName *, int32_t p_start,
                   int32_t p_end, bool p_whole, bool) override {
    return textatts(p_field, p_which, p_start, p_end, p_whole);
  }

 private:
  static bool range(KyObject *p_field, int32_t &r_start, int32_t &r_end) {
    r_start = AsField(p_field)->range_start;
    r_end = AsField(p_field)->range_end;
    return r_start >= 0;
  }
  static bool textatts(KyObject *p_field, KyPropertyCode p_which, int32_t p_start, int32_t p_end, bool p_whole) {
    AsField(p_field)->atts = std::to_string(p_which) + "," + std::to_string(p_start) + "," + std::to_string(p_end) +
                             "," + (p_whole ? "whole" : "part");
    return true;
  }
};

// The card navigation that moves the current card comes later.
class TestStack : public KyStack {
 public:
  void setcurrent(KyObject *p_card) { m_current_card = p_card; }
};

class ChunkFixture : public ::testing::Test {
 protected:
  FakeFieldServices m_field_services;
  KySeamOverride<KyChunkFieldServices> m_use_field_services{m_field_services};

  void SetUp() override {
    Kydispatcher = new KyDispatcher();

    m_main = newstack("Main", Kydispatcher);
    m_alpha = newcard("Alpha", false);
    m_beta = newcard("Beta", true);
    m_gamma = newcard("Gamma", false);
    m_delta = newcard("Delta", true);

    m_frame = new KyGroup();
    m_frame->setflag(false, kKyGroupFlagNotBackground);
    m_frame->setname("Frame");
    m_frame->setidfield(m_main->newid());
    m_notes = new TestField();
    child(m_frame, m_notes, "Notes");
    m_save = new TestButton();
    child(m_frame, m_save, "Save");
    place(m_frame, {m_alpha, m_beta, m_gamma});
    m_ok = new TestButton();
    m_ok->setname("OK");
    place(m_ok, {m_alpha});
    m_tools = new KyGroup();
    m_tools->setname("Tools");
    m_tools->setidfield(m_main->newid());
    m_help = new TestButton();
    child(m_tools, m_help, "Help");
    place(m_tools, {m_alpha});
    m_comment = new TestField();
    m_comment->setname("Comment");
    place(m_comment, {m_beta});
    m_ding = clip(kKyObjectTypeAudioClip, "Ding");
    m_dong = clip(kKyObjectTypeAudioClip, "Dong");
    m_intro = clip(kKyObjectTypeVideoClip, "Intro");

    m_sub = newstack("Sub", nullptr);
    m_main->appendsubstack(m_sub);
    m_far = stackcontrol(m_sub, 3001, "Far");
    m_sub2 = newstack("Sub2", nullptr);
    m_sub2->setaltid(12);
    m_main->appendsubstack(m_sub2);
    m_near = stackcontrol(m_sub2, 4001, "Near");
    m_other = newstack("Other", m_main);
    m_other->setaltid(33);
    m_elsewhere = stackcontrol(m_other, 5001, "Elsewhere");
    m_main->setcurrent(m_alpha);
    Kydefaultstack = m_main;
  }
  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    DestroyDeletedObjects();
  }

  TestStack *newstack(const char *p_name, KyObject *p_parent) {
    TestStack *t_stack = new TestStack();
    t_stack->setname(p_name);
    if (p_parent != nullptr) {
      t_stack->setparent(p_parent);
      Kydispatcher->appendstack(t_stack);
    }
    return t_stack;
  }
  KyCard *newcard(const char *p_name, bool p_marked) {
    KyCard *t_card = new KyCard();
    t_card->setidfield(m_main->newid());
    t_card->setname(p_name);
    t_card->setmark(p_marked);
    m_main->appendcard(t_card);
    return t_card;
  }
  void child(KyGroup *p_group, KyControl *p_child, const char *p_name) {
    p_child->setidfield(m_main->newid());
    p_child->setname(p_name);
    p_group->appendcontrol(p_child);
  }
  void place(KyControl *p_control, std::initializer_list<KyCard *> p_cards) {
    if (p_control->getid() == 0) p_control->setidfield(m_main->newid());
    m_main->appendcontrol(p_control);
    for (KyCard *t_card : p_cards) ASSERT_NE(t_card->newcontrol(p_control), nullptr);
  }
  KyObject *clip(uint32_t p_type, const char *p_name) {
    // Appending gives the clip its id from the counter.
    Widget *t_clip = new Widget(p_type);
    t_clip->setname(p_name);
    if (p_type == kKyObjectTypeAudioClip)
      m_main->appendaudioclip(t_clip);
    else
      m_main->appendvideoclip(t_clip);
    return t_clip;
  }
  static KyControl *stackcontrol(KyStack *p_stack, uint32_t p_id, const char *p_name) {
    Widget *t_control = new Widget(kKyObjectTypeButton);
    t_control->setidfield(p_id);
    t_control->setname(p_name);
    p_stack->appendcontrol(t_control);
    return t_control;
  }

  // A chunk parsed from the text; null (with a test failure) when it does
  // not parse.
  std::unique_ptr<KyChunk> chunk(const std::string &p_text, bool p_destination = false) {
    Kyparseerrors->clear();
    m_source = p_text;
    KyScriptCursor t_cursor(nullptr, &m_harness.handlers(), m_source.c_str());
    std::unique_ptr<KyChunk> t_chunk(new KyChunk(p_destination));
    if (t_chunk->parse(t_cursor, false) != kKyParseStatusNormal) {
      ADD_FAILURE() << "does not parse: " << p_text << "\n" << Text(Kyparseerrors->gettext());
      return nullptr;
    }
    return t_chunk;
  }
  std::string execerrors() { return Kyexecerrors != nullptr ? Text(Kyexecerrors->gettext()) : std::string(); }

  KyScriptHarness m_harness;
  std::string m_source;
  TestStack *m_main, *m_sub, *m_sub2, *m_other;
  KyCard *m_alpha, *m_beta, *m_gamma, *m_delta;
  KyGroup *m_frame, *m_tools;
  TestField *m_notes, *m_comment;
  TestButton *m_save, *m_ok, *m_help;
  KyControl *m_far, *m_near, *m_elsewhere;
  KyObject *m_ding, *m_dong, *m_intro;
};

// Sends p_handler to the object as the engine would, the execution errors
// cleared first; answers the status.
inline KyExecStatus SendToObject(KyObject *p_object, const char *p_handler) {
  Kyexecerrors->clear();
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_handler, t_name);
  KyExecStatus t_status = p_object->message(t_name, nullptr, true, true, false);
  KyNameRelease(t_name);
  return t_status;
}

}  // namespace chunktest

#endif
