// The object model as the script language sees it (script/object_model.h):
// what the debugger, the message box and the global properties rely on
// from it, on the objects of the chunk fixture.
#include "objects/script_object_model.h"

#include <gtest/gtest.h>

#include "script/chunk_fixture.h"
#include "script/object_model.h"

namespace {

using chunktest::ChunkFixture;

// Adds the script object model to the chunk fixture. The base SetUp runs before the install, so
// the stacks, cards and controls the tests name are set up first.
class ScriptObjectModelTest : public ChunkFixture {
 protected:
  void SetUp() override {
    ChunkFixture::SetUp();
    KyObjectsInstallScriptModel();
  }
  KyScriptObjectModel &objects() { return KyScriptObjects(); }
};

TEST_F(ScriptObjectModelTest, StacksAreFoundFromAStackOrFromTheDispatcher) {
  EXPECT_EQ(objects().findstack(m_main, KyStringSliceFromCString("Sub")), static_cast<KyStack *>(m_sub));
  EXPECT_EQ(objects().findstack(nullptr, KyStringSliceFromCString("Other")), static_cast<KyStack *>(m_other));
  EXPECT_EQ(objects().findstack(nullptr, KyStringSliceFromCString("Nowhere")), nullptr);
  // The dispatcher is taken away to show that a search with no starting stack then answers null.
  // EXPECT does not leave the test on a failure, so the line that puts the pointer back is still
  // reached.
  KyDispatcher *t_dispatcher = Kydispatcher;
  Kydispatcher = nullptr;
  EXPECT_EQ(objects().findstack(nullptr, KyStringSliceFromCString("Other")), nullptr);
  Kydispatcher = t_dispatcher;
}

// The default stack a script chooses must survive the end of the event,
// which puts the home stack back.
TEST_F(ScriptObjectModelTest, ADefaultStackSetByScriptBecomesTheHomeStack) {
  objects().setdefaultstack(m_other);
  EXPECT_EQ(Kydefaultstack, static_cast<KyStack *>(m_other));
  EXPECT_EQ(Kyhomestack, static_cast<KyStack *>(m_other));
  EXPECT_EQ(objects().defaultstack(), static_cast<KyStack *>(m_other));
}

TEST_F(ScriptObjectModelTest, CountsAreOfACardOrOfAStacksCurrentCard) {
  const uint32_t kButtons = 49, kCardQualifier = 45;
  uint32_t t_on_alpha = objects().countoncard(m_alpha, kButtons, kCardQualifier);
  // Without this check the next comparison could pass with zero on both sides, which would not
  // tell a stack's current card from an object that has no count.
  EXPECT_GT(t_on_alpha, 0u);
  EXPECT_EQ(objects().countoncard(m_main, kButtons, kCardQualifier), t_on_alpha);
  // A button is neither a card nor a stack, so it counts as 0, and so does null.
  EXPECT_EQ(objects().countoncard(m_ok, kButtons, kCardQualifier), 0u);
  EXPECT_EQ(objects().countoncard(nullptr, kButtons, kCardQualifier), 0u);
}

TEST_F(ScriptObjectModelTest, ObjectsAnswerTheirStackTypeAndNames) {
  EXPECT_EQ(objects().stackof(m_ok), static_cast<KyStack *>(m_main));
  EXPECT_TRUE(objects().isgroup(m_tools));
  EXPECT_FALSE(objects().isgroup(m_ok));
  KyName *t_name = nullptr;
  // The name is created for this lookup and released right after it, since the test holds its own
  // reference.
  ASSERT_TRUE(KyNameCreateWithCString("Tools", t_name));
  EXPECT_EQ(objects().findgroup(m_main, t_name), static_cast<KyObject *>(m_tools));
  KyNameRelease(t_name);
  KyEvalContext t_value;
  ASSERT_TRUE(objects().getname(m_ok, kKyPropertyShortName, t_value));
  EXPECT_EQ(Text(t_value.getstring()), "OK");
  EXPECT_EQ(Text(KyNameGetSlice(objects().stackname(m_sub))), "Sub");
}

TEST_F(ScriptObjectModelTest, AHandleAnswersItsObjectUntilReleased) {
  KyObjectHandle *t_handle = objects().gethandle(m_ok);
  ASSERT_NE(t_handle, nullptr);
  // The handle is looked up while it is still held. It is not used again after the release.
  EXPECT_EQ(objects().handleobject(t_handle), static_cast<KyObject *>(m_ok));
  objects().releasehandle(t_handle);
}

TEST_F(ScriptObjectModelTest, TheMessageBoxTextGoesToTheFirstFieldOfTheCurrentCard) {
  KyEvalContext t_value;
  ASSERT_TRUE(t_value.copycstring("hello"));
  objects().setfirstfieldtext(m_main, t_value);
  EXPECT_EQ(m_notes->text, "hello");
  // The second field staying empty shows that the text went to one field and was not spread over
  // the card.
  EXPECT_EQ(m_comment->text, "");
}

}  // namespace
