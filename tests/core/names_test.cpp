/*
 * Drives the interned-name table through its public calls and reads its global bucket array and
 * key count directly, so that the order inside a chain can be asserted as well as the results. The
 * fixture initialises the table before a test, then checks its structure and finalises it
 * afterwards. It also expects the key count to be back at its starting value, so a fixture test
 * must release each reference it takes. The lifecycle tests use no fixture, because they check the
 * state without a table, across two tables and after a repeated initialisation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/names.h"

namespace {

// Walks the whole table and checks what every operation must keep true:
// each record lies in the bucket of its hash, each group is its key followed
// directly by its own variants, and the keys add up to Kynamecount.
void ExpectTableConsistent() {
  uint32_t t_keys = 0;
  for (uint32_t i = 0; i < Kynamecapacity; i++) {
    // Starts at null for each bucket, so a variant that stands ahead of any key in its chain is
    // compared with null and reported.
    KyName *t_group = nullptr;
    for (KyName *t_name = Kynamebuckets[i]; t_name != nullptr; t_name = KyNameGetNextInChain(t_name)) {
      // The mask picks a bucket only while the capacity is a power of two. A failed ASSERT leaves
      // this helper but not the test that called it.
      ASSERT_EQ(KyNameGetHash(t_name) & (Kynamecapacity - 1), i) << KyNameGetCString(t_name);
      if (KyNameGetKey(t_name) == t_name) {
        t_group = t_name;
        t_keys++;
      } else {
        // Comparing with the last key passed is what demands contiguity: in a chain of key A, key
        // B, variant of A, the variant's key exists but is not B, so the check fails.
        ASSERT_EQ(KyNameGetKey(t_name), t_group) << "variant away from its key: " << KyNameGetCString(t_name);
      }
    }
  }
  EXPECT_EQ(t_keys, Kynamecount);
}

// Returns a snapshot from head to tail, so element 0 is the bucket's head. The pointers carry no
// references and the list does not follow later inserts or releases.
std::vector<KyName *> Chain(uint32_t p_bucket) {
  std::vector<KyName *> t_chain;
  for (KyName *t_name = Kynamebuckets[p_bucket]; t_name != nullptr; t_name = KyNameGetNextInChain(t_name))
    t_chain.push_back(t_name);
  return t_chain;
}

// The result holds only for the current capacity; after the table grows or shrinks the bucket must
// be worked out again.
uint32_t BucketOf(KyName *p_name) { return KyNameGetHash(p_name) & (Kynamecapacity - 1); }

// Hands the caller one reference, which it must give back with KyNameRelease. Making the same text
// twice therefore needs two releases.
KyName *Make(const char *p_text) {
  KyName *t_name = nullptr;
  EXPECT_TRUE(KyNameCreateWithCString(p_text, t_name)) << p_text;
  return t_name;
}

class NameTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here makes GoogleTest skip the test body, though TearDown still runs.
    ASSERT_TRUE(KyNameTableInitialize());
    // Read after initialisation because the empty name already counts as a key by then. Tests
    // state their counts relative to this value.
    m_base = Kynamecount;
  }
  void TearDown() override {
    // Has to run before the table is finalised, since finalising takes away the buckets it walks.
    ExpectTableConsistent();
    EXPECT_EQ(Kynamecount, m_base) << "a test left names behind";
    KyNameTableFinalize();
  }
  uint32_t m_base = 0;
};

TEST_F(NameTable, InterningGivesOneRecordPerByteSequenceAndOneKeyPerCaselessGroup) {
  KyName *t_first = Make("mouseUp");
  KyName *t_again = Make("mouseUp");
  EXPECT_EQ(t_first, t_again);
  // Both creates returned one record, and each of them added a reference that has to be released
  // separately.
  EXPECT_EQ(KyNameGetReferenceCount(t_first), 2u);
  EXPECT_EQ(KyNameGetKey(t_first), t_first);

  KyName *t_caps = Make("MOUSEUP");
  EXPECT_NE(t_caps, t_first);
  EXPECT_EQ(KyNameGetKey(t_caps), t_first);
  // Two references come from the creates and the third belongs to the new variant.
  EXPECT_EQ(KyNameGetReferenceCount(t_first), 3u) << "a variant holds its key";
  EXPECT_EQ(KyNameGetReferenceCount(t_caps), 1u);
  EXPECT_EQ(Kynamecount, m_base + 1) << "variants are not counted";

  EXPECT_TRUE(KyNameIsEqualTo(t_first, t_caps, true));
  EXPECT_FALSE(KyNameIsEqualTo(t_first, t_caps, false));
  EXPECT_TRUE(KyNameIsEqualTo(t_first, t_again, false));

  // A later variant goes directly behind the key, ahead of older variants.
  KyName *t_mixed = Make("MouseUp");
  std::vector<KyName *> t_chain = Chain(BucketOf(t_first));
  // Taking the first three entries relies on this group standing at the head of its bucket, and on
  // the chain having at least three entries.
  std::vector<KyName *> t_group(t_chain.begin(), t_chain.begin() + 3);
  EXPECT_EQ(t_group, (std::vector<KyName *>{t_first, t_mixed, t_caps}));

  // Retain hands out the same record with one more reference.
  KyName *t_retained = nullptr;
  EXPECT_TRUE(KyNameRetain(t_caps, t_retained));
  EXPECT_EQ(t_retained, t_caps);
  EXPECT_EQ(KyNameGetReferenceCount(t_caps), 2u);

  // The order shows both kinds of reference. The key stands at 4 here: two from the test and one
  // from each variant. Dropping t_retained changes only t_caps, the last release of t_mixed brings
  // the key to 3, that of t_caps to 2, and t_again to 1.
  KyNameRelease(t_retained);
  KyNameRelease(t_mixed);
  KyNameRelease(t_caps);
  KyNameRelease(t_again);
  EXPECT_EQ(KyNameGetReferenceCount(t_first), 1u);
  KyNameRelease(t_first);
}

TEST_F(NameTable, KeyOutlivesItsLastVariant) {
  KyName *t_key = Make("mouseUp");
  KyName *t_variant = Make("MOUSEUP");
  // Gives up the test's own reference, so the count falls from 2 to 1 and what remains belongs to
  // the variant.
  KyNameRelease(t_key);

  EXPECT_EQ(KyNameLookupWithCString("mouseUp", false), t_key);
  // Also shows that the lookup just before took no reference.
  EXPECT_EQ(KyNameGetReferenceCount(t_key), 1u);
  EXPECT_EQ(KyNameGetKey(t_variant), t_key);
  EXPECT_EQ(Kynamecount, m_base + 1);

  // Interning the key's text again revives the same record.
  KyName *t_again = Make("mouseUp");
  // The record was still in the table, held by its variant, so creating the text found it and only
  // raised its count.
  EXPECT_EQ(t_again, t_key);
  KyNameRelease(t_again);

  // The variant's last reference takes the key with it: two records leave the table, while the
  // count falls by one because it covers keys alone.
  KyNameRelease(t_variant);
  EXPECT_EQ(KyNameLookupWithCString("mouseUp", true), nullptr);
  EXPECT_EQ(KyNameLookupWithCString("MOUSEUP", false), nullptr);
  EXPECT_EQ(Kynamecount, m_base);
}

TEST_F(NameTable, LookupFindsWithoutCreatingOrRetaining) {
  KyName *t_key = Make("mouseUp");
  KyName *t_variant = Make("MOUSEUP");

  // No record is spelled this way, so the caseless form answers with the group's key, while the
  // exact form two lines on finds nothing.
  EXPECT_EQ(KyNameLookupWithChars("MouseUp", 7, true), t_key);
  EXPECT_EQ(KyNameLookupWithChars("MOUSEUP", 7, true), t_key) << "caseless answers the key, not the variant";
  EXPECT_EQ(KyNameLookupWithChars("MouseUp", 7, false), nullptr);
  EXPECT_EQ(KyNameLookupWithChars("MOUSEUP", 7, false), t_variant);
  EXPECT_EQ(KyNameLookupWithChars("mouseUpX", 7, false), t_key) << "only the given length counts";
  EXPECT_EQ(KyNameLookupWithCString("mouseDown", true), nullptr);
  // A proper prefix of a stored name must not match.
  EXPECT_EQ(KyNameLookupWithCString("mouseU", true), nullptr);
  EXPECT_EQ(KyNameLookupWithSlice(KyStringSliceMake("MOUSEUP", 7), false), t_variant);
  EXPECT_EQ(KyNameLookupWithSlice(KyStringSliceMake("mouseup", 7), true), t_key);
  EXPECT_EQ(KyNameLookupWithSlice(KyStringSliceMake("mouseup", 7), false), nullptr);
  // The count would not notice a variant interned by mistake, as variants are not counted. That is
  // why an exact lookup of "mouseup" follows.
  EXPECT_EQ(Kynamecount, m_base + 1);
  EXPECT_EQ(KyNameLookupWithCString("mouseup", false), nullptr) << "lookup must not intern";

  // One reference is the test's and one is the variant's; the successful lookups above would show
  // here had they retained anything.
  EXPECT_EQ(KyNameGetReferenceCount(t_key), 2u);
  EXPECT_EQ(KyNameGetReferenceCount(t_variant), 1u);
  KyNameRelease(t_variant);
  KyNameRelease(t_key);
}

TEST_F(NameTable, EveryEmptyTextGivesTheEmptyName) {
  ASSERT_NE(Kyemptyname, nullptr);
  EXPECT_EQ(m_base, 1u) << "the empty name is the table's first key";
  EXPECT_TRUE(KyNameIsEmpty(Kyemptyname));
  EXPECT_EQ(KyNameGetHash(Kyemptyname), 0u);
  // New keys go to the head of a chain, so the first key ever added ends up at the tail of bucket
  // 0.
  EXPECT_EQ(Chain(0).back(), Kyemptyname);
  EXPECT_STREQ(KyNameGetCString(Kyemptyname), "");

  // The starting count is read and not assumed, because the table may hold references of its own.
  uint32_t t_references = KyNameGetReferenceCount(Kyemptyname);
  KyName *t_names[4] = {};
  EXPECT_TRUE(KyNameCreateWithChars(nullptr, 0, t_names[0]));
  // A length of zero decides the matter, whatever the pointer refers to.
  EXPECT_TRUE(KyNameCreateWithChars("ignored", 0, t_names[1]));
  EXPECT_TRUE(KyNameCreateWithCString(nullptr, t_names[2]));
  EXPECT_TRUE(KyNameCreateWithSlice(KyStringSliceMake(nullptr, 0), t_names[3]));
  for (KyName *t_name : t_names) EXPECT_EQ(t_name, Kyemptyname);
  // All four creates gave the same record and each added one reference, so four releases are due
  // below.
  EXPECT_EQ(KyNameGetReferenceCount(Kyemptyname), t_references + 4);
  EXPECT_EQ(KyNameLookupWithCString("", false), Kyemptyname);
  EXPECT_EQ(KyNameLookupWithCString(nullptr, true), Kyemptyname);
  // Null text compares as empty text, just as it does for creating and looking up, whereas a
  // single space is a text of its own.
  EXPECT_TRUE(KyNameIsEqualToCString(Kyemptyname, nullptr));
  EXPECT_FALSE(KyNameIsEqualToCString(Kyemptyname, " "));
  for (KyName *t_name : t_names) KyNameRelease(t_name);
  EXPECT_EQ(KyNameGetReferenceCount(Kyemptyname), t_references);
}

TEST_F(NameTable, TextComparisonsAreCaselessAndNeedEqualLengths) {
  KyName *t_name = Make("mouseUp");
  struct Case {
    const char *text;
    bool equal;
  } const t_cases[] = {
      {"mouseUp", true}, {"MOUSEUP", true}, {"mouseup", true}, {"mouseUpX", false},
      {"mouse", false},  {"", false},       {"mouseDn", false},
  };
  // The rows cover a longer text, a proper prefix, the empty text and "mouseDn", which has the
  // right length of 7 and differs only in its last two bytes, so a comparison of lengths alone
  // would not pass.
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(KyNameIsEqualToCString(t_name, t_case.text), t_case.equal) << t_case.text;
    EXPECT_EQ(KyNameIsEqualToSlice(t_name, KyStringSliceFromCString(t_case.text)), t_case.equal) << t_case.text;
  }
  // A slice need not end in a NUL.
  EXPECT_TRUE(KyNameIsEqualToSlice(t_name, KyStringSliceMake("MOUSEUPS", 7)));

  KyStringSlice t_slice = KyNameGetSlice(t_name);
  // The slice points at the name's own characters and is not a copy.
  EXPECT_EQ(t_slice.chars, KyNameGetCString(t_name));
  EXPECT_EQ(t_slice.length, 7u);
  EXPECT_EQ(KyNameGetCString(t_name)[7], '\0');
  EXPECT_EQ(KyNameGetCharAtIndex(t_name, 5), 'U');
  // Index 7 equals the length and 1000 lies far beyond it; both answer NUL, so callers need no
  // range check of their own.
  EXPECT_EQ(KyNameGetCharAtIndex(t_name, 7), '\0');
  EXPECT_EQ(KyNameGetCharAtIndex(t_name, 1000), '\0');
  EXPECT_FALSE(KyNameIsEmpty(t_name));
  KyNameRelease(t_name);
}

TEST_F(NameTable, CaseFoldingFollowsTheNativeCodePage) {
  // E acute and S caron are capitals of Windows-1252; the multiplication and
  // division signs are not a case pair.
  KyName *t_lower = Make("caf\xE9 \x9A");
  KyName *t_upper = Make("CAF\xC9 \x8A");
  EXPECT_EQ(KyNameGetKey(t_upper), t_lower);
  EXPECT_EQ(KyNameGetHash(t_upper), KyNameGetHash(t_lower));

  // 0xD7 and 0xF7 are 0x20 apart, as many letter pairs are. Folding by that bit alone would merge
  // them into one group.
  KyName *t_times = Make("\xD7");
  KyName *t_divide = Make("\xF7");
  EXPECT_EQ(KyNameGetKey(t_divide), t_divide);
  EXPECT_FALSE(KyNameIsEqualTo(t_times, t_divide, true));

  // hash := hash x 9 + lowered byte, wrapping at 32 bits.
  EXPECT_EQ(KyNameComputeHash("Ab", 2), 97u * 9 + 98);
  uint32_t t_expected = 0;
  // Forty steps overflow 32 bits many times over. Unsigned arithmetic wraps by definition, so the
  // expected value is exact.
  for (int i = 0; i < 40; i++) t_expected = t_expected * 9 + 'z';
  EXPECT_EQ(KyNameComputeHash(std::string(40, 'Z').c_str(), 40), t_expected);

  KyName *t_all[] = {t_lower, t_upper, t_times, t_divide};
  for (KyName *t_name : t_all) KyNameRelease(t_name);
}

TEST_F(NameTable, EqualHashesOfDifferentTextsMakeSeparateGroupsInOneBucket) {
  // 9 x 'a' + 'k' == 9 x 'b' + 'b': same hash, same length, different text.
  ASSERT_EQ(KyNameComputeHash("ak", 2), KyNameComputeHash("bb", 2));
  KyName *t_ak = Make("ak");
  KyName *t_bb = Make("bb");
  KyName *t_AK = Make("AK");
  KyName *t_BB = Make("Bb");

  EXPECT_EQ(KyNameGetKey(t_bb), t_bb);
  EXPECT_EQ(KyNameGetKey(t_AK), t_ak);
  EXPECT_EQ(KyNameGetKey(t_BB), t_bb);
  // Four records were made, but only "ak" and "bb" are keys.
  EXPECT_EQ(Kynamecount, m_base + 2);
  EXPECT_FALSE(KyNameIsEqualTo(t_ak, t_bb, true));
  EXPECT_EQ(KyNameLookupWithCString("BB", true), t_bb);
  EXPECT_EQ(KyNameLookupWithCString("aK", true), t_ak);
  EXPECT_EQ(KyNameLookupWithCString("aK", false), nullptr);

  // The newer key leads the chain; each variant sits behind its own key.
  std::vector<KyName *> t_chain = Chain(BucketOf(t_ak));
  // Must be fatal, because the next check forms an iterator four entries into the chain.
  ASSERT_GE(t_chain.size(), 4u);
  // t_AK was created after t_bb and still stands behind t_ak, so a variant is linked in behind its
  // key wherever that key lies in the chain.
  EXPECT_EQ(std::vector<KyName *>(t_chain.begin(), t_chain.begin() + 4),
            (std::vector<KyName *>{t_bb, t_BB, t_ak, t_AK}));

  // Releasing a whole group leaves the other one intact.
  KyNameRelease(t_BB);
  KyNameRelease(t_bb);
  EXPECT_EQ(Chain(BucketOf(t_ak)).front(), t_ak);
  EXPECT_EQ(KyNameLookupWithCString("bb", true), nullptr);
  EXPECT_EQ(KyNameLookupWithCString("AK", false), t_AK);
  KyNameRelease(t_AK);
  KyNameRelease(t_ak);
}

TEST_F(NameTable, KeysSurviveTheTableGrowingAndShrinking) {
  const uint32_t t_initial = Kynamecapacity;
  std::vector<KyName *> t_keys;
  // Number i is also the index in t_keys, which the variants and the extra key below depend on.
  // The empty name already takes one place, so t_initial - 1 keys bring the count up to the
  // capacity.
  for (int i = 0; Kynamecount < t_initial; i++) t_keys.push_back(Make(("key" + std::to_string(i)).c_str()));
  // Variants share their key's entry, so they are no reason to grow.
  std::vector<KyName *> t_variants;
  // The first 40 keys must exist already, or these texts would become keys themselves and the
  // count below would rise.
  for (int i = 0; i < 40; i++) t_variants.push_back(Make(("KEY" + std::to_string(i)).c_str()));
  EXPECT_EQ(Kynamecount, t_initial);

  // The vector's size is the next unused number. This key lifts the count one above the capacity,
  // which is the step that makes the table grow.
  t_keys.push_back(Make(("key" + std::to_string(t_keys.size())).c_str()));
  const uint32_t t_grown = Kynamecapacity;
  EXPECT_GT(t_grown, t_initial);
  ExpectTableConsistent();
  for (KyName *t_key : t_keys) EXPECT_EQ(KyNameLookupWithCString(KyNameGetCString(t_key), false), t_key);
  for (size_t i = 0; i < t_variants.size(); i++) EXPECT_EQ(KyNameGetKey(t_variants[i]), t_keys[i]);
  // Variants hold keys 0 to 39. Unless they go first, releasing keys 10 to 39 below would leave
  // those keys in the table and the count too high.
  for (KyName *t_variant : t_variants) KyNameRelease(t_variant);

  // Ten keys stay behind so that lookups can be checked in the smaller table as well.
  while (t_keys.size() > 10) {
    KyNameRelease(t_keys.back());
    t_keys.pop_back();
  }
  EXPECT_LT(Kynamecapacity, t_grown);
  ExpectTableConsistent();
  for (KyName *t_key : t_keys) EXPECT_EQ(KyNameLookupWithCString(KyNameGetCString(t_key), true), t_key);
  for (KyName *t_key : t_keys) KyNameRelease(t_key);
}

TEST_F(NameTable, GroupsMoveWholeWhenTheTableGrowsAndShrinks) {
  // Find a text whose group must move to the upper half on growth.
  std::string t_mover;
  for (int i = 0; t_mover.empty(); i++) {
    std::string t_text = "mover" + std::to_string(i);
    // Capacity 1024 uses the low ten hash bits and 2048 uses eleven, so a value of 1024 or more
    // here means the added bit is set. A hash of 1500, for example, lies in bucket 476 before
    // growth and in 1500 after it.
    if ((KyNameComputeHash(t_text.c_str(), uint32_t(t_text.size())) & 2047) >= 1024) t_mover = t_text;
  }
  std::string t_upper = t_mover;
  for (char &c : t_upper) c = char(toupper(c));
  std::string t_mixed = t_mover;
  t_mixed[0] = 'M';
  // The first spelling made becomes the key. The variant made last goes directly behind it, which
  // gives the order key, t_v2, t_v1 that both checks expect.
  KyName *t_key = Make(t_mover.c_str());
  KyName *t_v1 = Make(t_upper.c_str());
  KyName *t_v2 = Make(t_mixed.c_str());

  std::vector<KyName *> t_fill;
  // Stops at 1025 keys, one more than the 1024 buckets the test starts with, so the table has just
  // doubled.
  for (int i = 0; Kynamecount <= 1024; i++) t_fill.push_back(Make(("fill" + std::to_string(i)).c_str()));
  ASSERT_EQ(Kynamecapacity, 2048u);
  // The group has changed buckets, so its chain is looked up afresh.
  std::vector<KyName *> t_chain = Chain(BucketOf(t_key));
  // Filler keys may share the bucket and stand ahead of the group, so its key is searched for and
  // not expected at the head.
  auto t_at = std::find(t_chain.begin(), t_chain.end(), t_key);
  ASSERT_LE(t_at + 3, t_chain.end());
  EXPECT_EQ(std::vector<KyName *>(t_at, t_at + 3), (std::vector<KyName *>{t_key, t_v2, t_v1}));

  for (KyName *t_name : t_fill) KyNameRelease(t_name);
  // Two keys are left by now, the empty name and the mover, and the capacity is still 1024:
  // shrinking stops there.
  ASSERT_EQ(Kynamecapacity, 1024u);
  t_chain = Chain(BucketOf(t_key));
  t_at = std::find(t_chain.begin(), t_chain.end(), t_key);
  ASSERT_LE(t_at + 3, t_chain.end());
  EXPECT_EQ(std::vector<KyName *>(t_at, t_at + 3), (std::vector<KyName *>{t_key, t_v2, t_v1}));

  KyNameRelease(t_v1);
  KyNameRelease(t_v2);
  KyNameRelease(t_key);
}

TEST(NameTableLifecycle, CreatingWithoutATableFailsAndNamesMayOutliveTheirTable) {
  // Holds only if each test that ran earlier finalised its table.
  ASSERT_EQ(Kynamebuckets, nullptr);
  KyName *t_name = nullptr;
  EXPECT_FALSE(KyNameCreateWithCString("early", t_name));
  EXPECT_EQ(t_name, nullptr);
  EXPECT_EQ(KyNameLookupWithCString("early", true), nullptr);
  // Releasing null is allowed and does nothing.
  KyNameRelease(nullptr);

  ASSERT_TRUE(KyNameTableInitialize());
  KyName *t_key = Make("survivor");
  KyName *t_variant = Make("SURVIVOR");
  // Both names are still referenced here and must stay usable until their releases further down,
  // although their table is gone.
  KyNameTableFinalize();
  EXPECT_EQ(Kyemptyname, nullptr);
  EXPECT_EQ(Kynamecapacity, 0u);

  // A fresh table must not be disturbed by names of the old one.
  ASSERT_TRUE(KyNameTableInitialize());
  KyName *t_other = Make("other");
  // Taken after "other" is interned and before the old names go, so a release that wrongly counted
  // against the new table would show.
  uint32_t t_count = Kynamecount;
  // The variant goes first and drops its hold on the key; the key's own release then ends it.
  // Neither may unlink anything from the new buckets.
  KyNameRelease(t_variant);
  KyNameRelease(t_key);
  EXPECT_EQ(Kynamecount, t_count);
  EXPECT_EQ(KyNameLookupWithCString("other", false), t_other);
  ExpectTableConsistent();
  KyNameRelease(t_other);
  KyNameTableFinalize();
}

TEST(NameTableLifecycle, SecondInitialisationKeepsTheLiveTable) {
  ASSERT_TRUE(KyNameTableInitialize());
  KyName *t_name = Make("kept");
  KyName *t_empty = Kyemptyname;
  // Succeeds without building a new table: the empty name and "kept" remain the same records.
  ASSERT_TRUE(KyNameTableInitialize());
  EXPECT_EQ(Kyemptyname, t_empty);
  EXPECT_EQ(KyNameLookupWithCString("kept", false), t_name);
  ExpectTableConsistent();
  KyNameRelease(t_name);
  KyNameRelease(Kyemptyname);  // the second initialisation's reference
  KyNameTableFinalize();
}

// Position matters: entry i must be the text of predefined name i, in its exact spelling. A name
// added or moved has to be changed at the same index here, and the count of 174 in the test below
// goes with it.
const char *const kPredefinedTexts[] = {
    "msg", "each", "it", "Helvetica", "appleEvent", "arrowKey", "assertError", "backspaceKey",
    "closeBackground", "closeCard", "closeControl", "closeField", "closeStack", "closeStackRequest",
    "colorChanged", "commandKeyDown", "controlKeyDown", "copyKey", "currentTimeChanged", "cutKey",
    "debugStr", "deleteBackground", "deleteButton", "deleteCard", "deleteEPS", "deleteField",
    "deleteGraphic", "deleteGroup", "deleteImage", "deleteKey", "deleteScrollbar", "deletePlayer",
    "deleteStack", "deleteWidget", "deleteURL", "desktopChanged", "dragDrop", "dragEnd",
    "dragEnter", "dragLeave", "dragMove", "dragStart", "editScript", "enterInField", "enterKey",
    "errorDialog", "escapeKey", "eval", "exitField", "focusIn", "focusOut", "functionKey",
    "getCachedURLs", "getURL", "getURLStatus", "gradientEditEnded", "gradientEditStarted", "help",
    "hotSpotClicked", "iconMenuPick", "iconMenuOpening", "statusIconMenuPick",
    "statusIconMenuOpening", "statusIconClick", "statusIconDoubleClick", "iconifyStack",
    "idChanged", "idle", "internal", "internal2", "internal3", "keyDown", "keyUp",
    "keyboardActivated", "keyboardDeactivated", "libraryStack", "linkClicked", "loadURL",
    "mainStackChanged", "_mainStacksChanged", "menuPick", "message", "messageHandled",
    "messageNotHandled", "mouseDoubleDown", "mouseDoubleUp", "mouseDown", "mouseDownInBackdrop",
    "mouseEnter", "mouseLeave", "mouseMove", "mouseRelease", "mouseStillDown", "mouseUp",
    "mouseUpInBackdrop", "mouseWithin", "moveControl", "moveStack", "moveStopped", "movieTouched",
    "nameChanged", "newBackground", "newCard", "newStack", "newTool", "nodeChanged",
    "objectSelectionEnded", "objectSelectionStarted", "openBackground", "openCard", "openControl",
    "openField", "openStack", "optionKeyDown", "pasteKey", "playPaused", "playRateChanged",
    "playStarted", "playStopped", "postURL", "preOpenBackground", "preOpenCard", "preOpenControl",
    "preOpenStack", "propertyChanged", "putURL", "QTDebugStr", "rawKeyDown", "rawKeyUp", "relaunch",
    "releaseStack", "reloadStack", "resizeControl", "resizeControlEnded", "resizeControlStarted",
    "resizeStack", "resolutionError", "resume", "resumeStack", "returnInField", "returnKey",
    "saveStackRequest", "scriptParsingError", "scriptExecutionError", "scrollbarBeginning",
    "scrollbarDrag", "scrollbarEnd", "scrollbarLineDec", "scrollbarLineInc", "scrollbarPageDec",
    "scrollbarPageInc", "selectedObjectChanged", "selectionChanged", "signal", "shutDown",
    "shutDownRequest", "socketError", "socketClosed", "socketTimeout", "startUp", "suspend",
    "suspendStack", "tabKey", "textChanged", "trace", "traceBreak", "traceDone", "traceError",
    "undoChanged", "undoKey", "uniconifyStack", "unloadURL", "updateScreen", "updateVariable",
};

TEST_F(NameTable, PredefinedNamesAreInternedInTableOrderAndReleasedAgain) {
  ASSERT_TRUE(KyNamesInitialize());
  ASSERT_EQ(uint32_t(kKyPredefinedNameCount), 174u);
  // Fatal because the loop below indexes this array up to kKyPredefinedNameCount.
  ASSERT_EQ(sizeof(kPredefinedTexts) / sizeof(kPredefinedTexts[0]), 174u);
  EXPECT_EQ(Kynamecount, m_base + 174) << "no two predefined names share a caseless group";
  for (uint32_t i = 0; i < kKyPredefinedNameCount; i++) {
    KyName *t_name = KyNamesGetPredefined(i);
    ASSERT_NE(t_name, nullptr) << i;
    EXPECT_STREQ(KyNameGetCString(t_name), kPredefinedTexts[i]) << i;
    // The single reference belongs to the predefined set, so KyNamesGetPredefined lends the record
    // without retaining it.
    EXPECT_EQ(KyNameGetReferenceCount(t_name), 1u) << kPredefinedTexts[i];
  }
  // The valid indices are 0 to 173; one past the end answers null.
  EXPECT_EQ(KyNamesGetPredefined(174), nullptr);

  EXPECT_EQ(KyNamesGetPredefined(0), Kyname_msg);
  EXPECT_EQ(KyNamesGetPredefined(173), Kyname_updateVariable);
  EXPECT_EQ(KyNamesGetPredefined(kKyPredefinedName__mainStacksChanged), Kyname__mainStacksChanged);
  EXPECT_STREQ(KyNameGetCString(Kyname__mainStacksChanged), "_mainStacksChanged");
  EXPECT_STREQ(KyNameGetCString(Kyname_Helvetica), "Helvetica");
  EXPECT_STREQ(KyNameGetCString(Kyname_QTDebugStr), "QTDebugStr");

  // Hot paths reach the same records that interning the text gives.
  KyName *t_mouse_up = Make("mouseUp");
  // Interning a predefined text gives the record the global already points to, so comparing
  // pointers is enough to recognise it.
  EXPECT_EQ(t_mouse_up, Kyname_mouseUp);
  EXPECT_EQ(KyNameLookupWithCString("MOUSEUP", true), Kyname_mouseUp);
  KyNameRelease(t_mouse_up);

  // Has to come before TearDown, which expects the key count to be back at m_base.
  KyNamesFinalize();
  EXPECT_EQ(Kynamecount, m_base);
  EXPECT_EQ(Kyname_msg, nullptr);
  EXPECT_EQ(Kyname_updateVariable, nullptr);
  EXPECT_EQ(KyNamesGetPredefined(0), nullptr);
}

}  // namespace
