// Custom property sets: arranging sets, caseless keys, nested arrays, the
// three stored forms byte for byte, hostile input, and getprop / setprop
// handlers on the message path.
#include "objects/custom_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "message_path_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes TakeBytes(KyStream *&x_stream) {
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(x_stream, t_bytes, t_length);
  Bytes t_result(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_result;
}

KyStream *StreamOn(const Bytes &p_bytes) {
  return KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
}

void Append(Bytes &x_bytes, std::initializer_list<int> p_values) {
  for (int t_value : p_values) x_bytes.push_back(static_cast<uint8_t>(t_value));
}
void Append(Bytes &x_bytes, const char *p_text) {
  for (const char *t_char = p_text; *t_char != '\0'; t_char++) x_bytes.push_back(static_cast<uint8_t>(*t_char));
}

class CustomPropertiesTest : public MessagePathTest {
 protected:
  void SetUp() override {
    MessagePathTest::SetUp();
    m_swap = Kyswapbytes;
    Kyswapbytes = true;  // as the engine start sets it on this machine
  }
  void TearDown() override {
    Kyswapbytes = m_swap;
    for (PathObject *t_object : m_loaded) delete t_object;
    MessagePathTest::TearDown();
  }

  PathObject *Fresh() {
    PathObject *t_object = new PathObject(kKyObjectTypeButton, "button");
    t_object->setparent(&card);
    m_loaded.push_back(t_object);
    return t_object;
  }

  // Sets and gets through the whole access path, from outside any handler.
  KyExecStatus Set(KyObject *p_object, const char *p_set, const char *p_key, const char *p_value) {
    KyEvalContext t_value;
    t_value.copycstring(p_value);
    return KyObjectSetCustomProp(p_object, t_value, Name(p_set), Name(p_key));
  }
  std::string Get(KyObject *p_object, const char *p_set, const char *p_key, KyEvalContext *p_from = nullptr) {
    KyEvalContext t_own;
    KyEvalContext &t_value = p_from != nullptr ? *p_from : t_own;
    if (KyObjectGetCustomProp(p_object, t_value, Name(p_set), Name(p_key)) != kKyExecStatusNormal) return "<error>";
    if (t_value.getformat() == kKyValueFormatArray) return "<array>";
    t_value.ensurestring();
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }
  std::string SetName(KyObject *p_object) {
    KyStringSlice t_name = KyNameGetSlice(KyObjectGetCustomPropSetName(p_object));
    return std::string(t_name.chars, t_name.length);
  }
  std::string Sets(KyObject *p_object) {
    KyEvalContext t_list;
    EXPECT_TRUE(KyObjectListCustomPropSets(p_object, t_list));
    return std::string(t_list.getstring().chars, t_list.getstring().length);
  }
  // key: {inner: value} in the set.
  void SetNested(KyObject *p_object, const char *p_set, const char *p_key, const char *p_inner, const char *p_value) {
    KyVariableValue t_array;
    KyEvalContext t_element;
    t_element.copycstring(p_value);
    ASSERT_TRUE(t_array.storeelement(t_element, KyStringSliceFromCString(p_inner)));
    KyEvalContext t_value;
    t_value.setarray(&t_array, false);
    ASSERT_EQ(KyObjectSetCustomProp(p_object, t_value, Name(p_set), Name(p_key)), kKyExecStatusNormal);
  }
  std::string GetNested(KyObject *p_object, const char *p_set, const char *p_key, const char *p_inner) {
    KyVariableValue *t_set;
    if (!KyObjectFindCustomProps(p_object, Name(p_set), false, t_set)) return "<no set>";
    KyEvalContext t_context;
    KyVariableValue *t_outer;
    if (!t_set->lookupelement(t_context, KyStringSliceFromCString(p_key), t_outer) || !t_outer->isarray())
      return "<no array>";
    KyEvalContext t_value;
    t_outer->fetchelement(t_value, KyStringSliceFromCString(p_inner), true);
    t_value.ensurestring();
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  struct Saved {
    Bytes record;    // the default set, then the tag-24 records
    Bytes extended;  // the custom-property part of the extended block
  };
  Saved Save(KyObject *p_object) {
    Saved t_saved;
    KyStream *t_stream = KyStreamCreateGrowable();
    EXPECT_EQ(KyObjectSaveDefaultCustomProps(p_object, t_stream), kKyStreamDone);
    EXPECT_EQ(KyObjectSaveCustomPropSets(p_object, t_stream), kKyStreamDone);
    t_saved.record = TakeBytes(t_stream);
    t_stream = KyStreamCreateGrowable();
    {
      KyObjectOutputStream t_output(t_stream);
      EXPECT_EQ(KyObjectSaveExtendedCustomProps(p_object, t_output), kKyStreamDone);
      EXPECT_EQ(t_output.flush(), kKyStreamDone);
    }
    t_saved.extended = TakeBytes(t_stream);
    return t_saved;
  }
  // Loads the record (followed by one byte of what comes next) and the
  // extended part; answers the first failing status.
  int Load(KyObject *p_object, const Saved &p_saved) {
    Bytes t_record = p_saved.record;
    t_record.push_back(0x7F);
    KyStream *t_stream = StreamOn(t_record);
    int t_status = KyObjectLoadDefaultCustomProps(p_object, t_stream);
    if (t_status == kKyStreamDone) t_status = KyObjectLoadCustomPropSets(p_object, t_stream);
    if (t_status == kKyStreamDone) {
      uint8_t t_next = 0;
      t_status = KyStreamReadUInt8(t_next, t_stream);
      EXPECT_EQ(t_next, 0x7F) << "the byte after the records is put back";
    }
    KyStreamClose(t_stream);
    if (t_status != kKyStreamDone) return t_status;
    return LoadExtended(p_object, p_saved.extended);
  }
  int LoadExtended(KyObject *p_object, const Bytes &p_bytes) {
    KyStream *t_stream = StreamOn(p_bytes);
    int t_status;
    {
      KyObjectInputStream t_input(t_stream, static_cast<uint32_t>(p_bytes.size()));
      t_status = KyObjectLoadExtendedCustomProps(p_object, t_input);
    }
    KyStreamClose(t_stream);
    return t_status;
  }

  std::vector<PathObject *> m_loaded;
  bool m_swap = false;
};

TEST_F(CustomPropertiesTest, ArrangingSets) {
  KyObject *t_object = Fresh();
  KyVariableValue *t_value;
  // Reading creates nothing.
  EXPECT_EQ(Get(t_object, "", "foo"), "");
  EXPECT_FALSE(KyObjectFindCustomProps(t_object, nullptr, true, t_value));
  EXPECT_EQ(t_object->getcustompropsets(), nullptr);
  EXPECT_EQ(SetName(t_object), "");

  // The first store makes the default set and nothing else.
  ASSERT_EQ(Set(t_object, "", "foo", "1"), kKyExecStatusNormal);
  EXPECT_EQ(Sets(t_object), "");
  EXPECT_EQ(Get(t_object, "", "foo"), "1");

  // A set made by a store goes after the head: the current set stays.
  ASSERT_EQ(Set(t_object, "a", "k", "in a"), kKyExecStatusNormal);
  EXPECT_EQ(SetName(t_object), "");
  EXPECT_EQ(Sets(t_object), "a");

  // customPropertySet: new at the head, found moves up, set names caseless.
  ASSERT_TRUE(KyObjectSetCustomPropSet(t_object, Name("b")));
  EXPECT_EQ(SetName(t_object), "b");
  ASSERT_TRUE(KyObjectSetCustomPropSet(t_object, Name("A")));
  EXPECT_EQ(SetName(t_object), "a");
  EXPECT_EQ(Sets(t_object), "a\nb");
  ASSERT_TRUE(KyObjectFindCustomProps(t_object, nullptr, true, t_value));
  EXPECT_EQ(t_value, &t_object->getcustompropsets()->value);
  ASSERT_TRUE(KyObjectSetCustomPropSet(t_object, nullptr));
  EXPECT_EQ(SetName(t_object), "");
  EXPECT_EQ(Sets(t_object), "a\nb");
  EXPECT_EQ(Get(t_object, "A", "K"), "in a");

  // A first customPropertySet makes the default set too.
  KyObject *t_other = Fresh();
  ASSERT_TRUE(KyObjectSetCustomPropSet(t_other, Name("x")));
  EXPECT_EQ(SetName(t_other), "x");
  EXPECT_TRUE(KyObjectFindCustomProps(t_other, nullptr, false, t_value));
}

TEST_F(CustomPropertiesTest, SettingTheSetListKeepsDefaultAndListedContents) {
  KyObject *t_object = Fresh();
  Set(t_object, "", "d", "default");
  Set(t_object, "a", "k", "A");
  Set(t_object, "b", "k", "B");
  Set(t_object, "c", "k", "C");
  KyObjectSetCustomPropSet(t_object, Name("c"));

  ASSERT_TRUE(KyObjectSetCustomPropSets(t_object, KyStringSliceFromCString("b\n\nA\nb")));
  EXPECT_EQ(SetName(t_object), "");
  EXPECT_EQ(Sets(t_object), "b\na");
  EXPECT_EQ(Get(t_object, "", "d"), "default");
  EXPECT_EQ(Get(t_object, "a", "k"), "A");
  EXPECT_EQ(Get(t_object, "b", "k"), "B");
  KyVariableValue *t_value;
  EXPECT_FALSE(KyObjectFindCustomProps(t_object, Name("c"), false, t_value));

  // Listing sets on an object without any makes the default set in front.
  KyObject *t_bare = Fresh();
  ASSERT_TRUE(KyObjectSetCustomPropSets(t_bare, KyStringSliceFromCString("new")));
  EXPECT_EQ(SetName(t_bare), "");
  EXPECT_EQ(Sets(t_bare), "new");
  // An empty list leaves only the default set.
  ASSERT_TRUE(KyObjectSetCustomPropSets(t_bare, KyStringSliceFromCString("")));
  EXPECT_EQ(Sets(t_bare), "");
  ASSERT_NE(t_bare->getcustompropsets(), nullptr);
  EXPECT_EQ(t_bare->getcustompropsets()->next, nullptr);
  // And an object without sets stays without.
  KyObject *t_none = Fresh();
  ASSERT_TRUE(KyObjectSetCustomPropSets(t_none, KyStringSliceFromCString("\n\n")));
  EXPECT_EQ(t_none->getcustompropsets(), nullptr);
}

TEST_F(CustomPropertiesTest, KeysAreCaselessEvenUnderCaseSensitive) {
  KyObject *t_object = Fresh();
  Set(t_object, "", "Foo", "1");
  Set(t_object, "", "FOO", "2");
  KyEvalContext t_sensitive;
  t_sensitive.setcasesensitive(true);
  EXPECT_EQ(Get(t_object, "", "foo", &t_sensitive), "2");
  KyVariableValue *t_set;
  ASSERT_TRUE(KyObjectFindCustomProps(t_object, nullptr, false, t_set));
  EXPECT_EQ(t_set->getarray()->getcount(), 1u);
  EXPECT_EQ(Get(t_object, "", "absent"), "");
}

TEST_F(CustomPropertiesTest, CopyIsDeepAndObjectCopyUsesIt) {
  KyObject *t_object = Fresh();
  Set(t_object, "", "d", "1");
  SetNested(t_object, "s", "n", "inner", "deep");
  KyObjectSetCustomPropSet(t_object, Name("s"));

  PathObject t_copy(*static_cast<PathObject *>(t_object));
  EXPECT_EQ(SetName(&t_copy), "s");
  EXPECT_EQ(Sets(&t_copy), "s");
  EXPECT_EQ(GetNested(&t_copy, "s", "n", "inner"), "deep");
  Set(t_object, "", "d", "changed");
  EXPECT_EQ(Get(&t_copy, "", "d"), "1");

  KyObject *t_other = Fresh();
  Set(t_other, "old", "k", "v");
  ASSERT_TRUE(KyObjectCopyCustomPropSets(t_other, t_object));
  EXPECT_EQ(Sets(t_other), "s");
  EXPECT_EQ(Get(t_other, "", "d"), "changed");
  KyObjectClearCustomPropSets(t_other);
  EXPECT_EQ(t_other->getcustompropsets(), nullptr);
}

TEST_F(CustomPropertiesTest, StoredFormsByteForByte) {
  KyObject *t_object = Fresh();
  Set(t_object, "", "a", "1");
  Set(t_object, "x", "k", "v");
  KyObjectSetCustomPropSet(t_object, Name("x"));
  EXPECT_FALSE(KyObjectHasCustomProps(t_object));
  EXPECT_EQ(KyObjectMeasureCustomPropSets(t_object), 0u);

  Saved t_saved = Save(t_object);
  Bytes t_expected;
  Append(t_expected, {0, 0, 0, 1, 2});
  Append(t_expected, "a");
  Append(t_expected, {0, 0, 1});
  Append(t_expected, "1");
  Append(t_expected, {24, 0, 2});
  Append(t_expected, "x");
  Append(t_expected, {0, 0, 0, 0, 1, 2});
  Append(t_expected, "k");
  Append(t_expected, {0, 0, 1});
  Append(t_expected, "v");
  EXPECT_EQ(t_saved.record, t_expected);
  EXPECT_EQ(t_saved.extended, (Bytes{0, 0, 0, 0}));

  // Loaded, the default set is current and x is intact; saved again, the
  // same bytes.
  KyObject *t_loaded = Fresh();
  ASSERT_EQ(Load(t_loaded, t_saved), kKyStreamDone);
  EXPECT_EQ(SetName(t_loaded), "");
  EXPECT_EQ(Sets(t_loaded), "x");
  EXPECT_EQ(Get(t_loaded, "", "a"), "1");
  EXPECT_EQ(Get(t_loaded, "x", "k"), "v");
  EXPECT_EQ(Save(t_loaded).record, t_expected);

  // Without any set: an empty default set and no records.
  KyObject *t_bare = Fresh();
  EXPECT_EQ(Save(t_bare).record, (Bytes{0, 0, 0, 0}));
}

TEST_F(CustomPropertiesTest, NestedArraysTravelInTheExtendedBlock) {
  KyObject *t_object = Fresh();
  Set(t_object, "", "flat", "f");
  SetNested(t_object, "", "tree", "leaf", "L1");
  Set(t_object, "plain", "k", "p");  // index 2, no nested elements: not written
  SetNested(t_object, "deep", "t", "leaf", "L3");
  Set(t_object, "deep", "flat", "d");
  KyObjectSetCustomPropSet(t_object, Name("deep"));  // numbering ignores the head
  EXPECT_TRUE(KyObjectHasCustomProps(t_object));
  EXPECT_EQ(Get(t_object, "", "tree"), "<array>");

  Saved t_saved = Save(t_object);
  // The measure counts the entries, not the closing word.
  EXPECT_EQ(KyObjectMeasureCustomPropSets(t_object) + 4, t_saved.extended.size());
  ASSERT_GE(t_saved.extended.size(), 8u);
  // List order deep, default, plain: deep's entry (index 2) comes first;
  // plain (3) has no nested elements and is not written.
  EXPECT_EQ(t_saved.extended[3], 2);
  EXPECT_EQ(std::count(t_saved.extended.begin(), t_saved.extended.end(), 3), 0);

  KyObject *t_loaded = Fresh();
  ASSERT_EQ(Load(t_loaded, t_saved), kKyStreamDone);
  EXPECT_EQ(Sets(t_loaded), "deep\nplain");
  EXPECT_EQ(Get(t_loaded, "", "flat"), "f");
  EXPECT_EQ(GetNested(t_loaded, "", "tree", "leaf"), "L1");
  EXPECT_EQ(Get(t_loaded, "plain", "k"), "p");
  EXPECT_EQ(Get(t_loaded, "deep", "flat"), "d");
  EXPECT_EQ(GetNested(t_loaded, "deep", "t", "leaf"), "L3");
}

TEST_F(CustomPropertiesTest, TruncatedAndHostileInputIsRefused) {
  KyObject *t_object = Fresh();
  Set(t_object, "", "a", "1");
  SetNested(t_object, "", "n", "i", "v");
  Set(t_object, "x", "k", "v");
  SetNested(t_object, "x", "m", "j", "w");
  Saved t_saved = Save(t_object);

  // Every cut of either part fails and reads nothing beyond the bytes.
  for (size_t t_cut = 0; t_cut < t_saved.record.size(); t_cut++) {
    Bytes t_bytes(t_saved.record.begin(), t_saved.record.begin() + static_cast<long>(t_cut));
    KyStream *t_stream = StreamOn(t_bytes);
    KyObject *t_loaded = Fresh();
    int t_status = KyObjectLoadDefaultCustomProps(t_loaded, t_stream);
    if (t_status == kKyStreamDone) t_status = KyObjectLoadCustomPropSets(t_loaded, t_stream);
    KyStreamClose(t_stream);
    EXPECT_NE(t_status, kKyStreamDone) << "record cut at " << t_cut;
  }
  for (size_t t_cut = 0; t_cut < t_saved.extended.size(); t_cut++) {
    KyObject *t_loaded = Fresh();
    ASSERT_EQ(Load(t_loaded, Saved{t_saved.record, {}}), kKyStreamEnd);
    Bytes t_bytes(t_saved.extended.begin(), t_saved.extended.begin() + static_cast<long>(t_cut));
    EXPECT_NE(LoadExtended(t_loaded, t_bytes), kKyStreamDone) << "extended part cut at " << t_cut;
  }

  // Indices beyond any stack, and sets after the default one out of list
  // order; a named set with no default set before it, and a named set with
  // the empty name.
  KyObject *t_loaded = Fresh();
  EXPECT_EQ(LoadExtended(t_loaded, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}), kKyStreamError);
  EXPECT_EQ(LoadExtended(t_loaded, Bytes{0, 1, 0, 1, 0, 0, 0, 0, 0}), kKyStreamError);
  EXPECT_EQ(t_loaded->getcustompropsets(), nullptr);
  EXPECT_EQ(LoadExtended(Fresh(), Bytes{0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            kKyStreamError);
  EXPECT_EQ(LoadExtended(Fresh(), Bytes{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            kKyStreamDone);
  // Index 1 on an object without sets makes the default set.
  EXPECT_EQ(LoadExtended(t_loaded, Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kKyStreamDone);
  EXPECT_NE(t_loaded->getcustompropsets(), nullptr);
  // A later index makes unnamed sets up to it for the records that follow
  // the block; those no record names are dropped.
  KyObject *t_unnamed_sets = Fresh();
  EXPECT_EQ(LoadExtended(t_unnamed_sets, Bytes{0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kKyStreamDone);
  Bytes t_no_records{7};
  KyStream *t_next = StreamOn(t_no_records);
  EXPECT_EQ(KyObjectLoadCustomPropSets(t_unnamed_sets, t_next), kKyStreamDone);
  KyStreamClose(t_next);
  ASSERT_NE(t_unnamed_sets->getcustompropsets(), nullptr);
  EXPECT_EQ(t_unnamed_sets->getcustompropsets()->next, nullptr);

  Bytes t_orphan;
  Append(t_orphan, {24, 0, 2});
  Append(t_orphan, "x");
  Append(t_orphan, {0, 0, 0, 0, 0});
  KyStream *t_stream = StreamOn(t_orphan);
  KyObject *t_bare = Fresh();
  EXPECT_EQ(KyObjectLoadCustomPropSets(t_bare, t_stream), kKyStreamError);
  KyStreamClose(t_stream);
  EXPECT_EQ(t_bare->getcustompropsets(), nullptr);

  Bytes t_unnamed{0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 9};
  t_stream = StreamOn(t_unnamed);
  EXPECT_EQ(KyObjectLoadDefaultCustomProps(t_bare, t_stream), kKyStreamDone);
  EXPECT_EQ(KyObjectLoadCustomPropSets(t_bare, t_stream), kKyStreamError);
  KyStreamClose(t_stream);
  EXPECT_EQ(Sets(t_bare), "");

  // A claimed element count far beyond the data.
  Bytes t_huge{0x3F, 0xFF, 0xFF, 0xFF, 2, 'a', 0};
  t_stream = StreamOn(t_huge);
  EXPECT_NE(KyObjectLoadDefaultCustomProps(Fresh(), t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
}

TEST_F(CustomPropertiesTest, GetPropAndSetPropHandlers) {
  button->setscript(
      "getprop foo\nreturn \"from handler\"\nend foo\n"
      "getprop mySet[k]\nreturn k & \"!\"\nend mySet\n"
      "setprop bar v\nglobal gLog\nput \"bar:\" & v after gLog\nend bar\n"
      "setprop baz v\nglobal gLog\nput \"baz:\" & v after gLog\npass baz\nend baz\n");
  Set(button, "", "foo", "stored");

  EXPECT_EQ(Get(button, "", "foo"), "from handler");
  EXPECT_EQ(Get(button, "mySet", "KEY"), "KEY!");

  // bar is taken by its handler and not stored; baz is passed and stored.
  EXPECT_EQ(Set(button, "", "bar", "1"), kKyExecStatusNormal);
  EXPECT_EQ(Set(button, "", "baz", "2"), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "bar:1baz:2");
  KyVariableValue *t_set;
  ASSERT_TRUE(KyObjectFindCustomProps(button, nullptr, false, t_set));
  KyVariableValue *t_element;
  KyEvalContext t_context;
  ASSERT_TRUE(t_set->lookupelement(t_context, KyStringSliceFromCString("bar"), t_element));
  EXPECT_TRUE(t_element->isempty());
  Kylockmessages = true;
  EXPECT_EQ(Get(button, "", "baz"), "2");
  EXPECT_EQ(Get(button, "", "foo"), "stored");
  Kylockmessages = false;

  // A handler of the property reading its own object reaches the store; so
  // does a context of the object running no handler.
  KyHandler *t_foo = button->findhandler(kKyHandlerKindGetProp, Name("foo"));
  ASSERT_NE(t_foo, nullptr);
  KyEvalContext t_inside(button, button->gethandlers(), t_foo);
  EXPECT_EQ(Get(button, "", "foo", &t_inside), "stored");
  KyEvalContext t_own(button, button->gethandlers(), nullptr);
  EXPECT_EQ(Get(button, "", "foo", &t_own), "stored");
  // Another handler of the same object still goes through the handler.
  KyHandler *t_set_handler = button->findhandler(kKyHandlerKindGetProp, Name("mySet"));
  KyEvalContext t_other(button, button->gethandlers(), t_set_handler);
  EXPECT_EQ(Get(button, "", "foo", &t_other), "from handler");

  // The target and default stack come back.
  EXPECT_EQ(Kytarget, nullptr);
  EXPECT_EQ(Kydefaultstack, nullptr);
}

TEST_F(CustomPropertiesTest, FrontScriptsSeeTheMessageFirst) {
  front.setscript("getprop foo\nreturn \"front\"\nend foo\n");
  AddScript(Kyfrontscripts, &front);
  Set(button, "", "foo", "stored");
  EXPECT_EQ(Get(button, "", "foo"), "front");
  // A card handler above the object is on the path too.
  front.setscript("getprop foo\npass foo\nend foo\n");
  card.setscript("getprop foo\nreturn \"card\"\nend foo\n");
  EXPECT_EQ(Get(button, "", "foo"), "card");
}

}  // namespace
