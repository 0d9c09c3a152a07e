// KyChunk::getobject over the fixture stack: every level kind, the card
// part it reports, the sources that name objects, and the errors of
// objects that are not there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "chunk_fixture.h"
#include "core/scoped_restore.h"
#include "core/typed_io.h"
#include "objects/chunk_object_resolver.h"
#include "objects/message_path.h"
#include "objects/object_record.h"
#include "objects/stack_list.h"
#include "script/chunk.h"
#include "script/chunk_objects.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

using chunktest::ChunkFixture;

class ChunkObjectTest : public ChunkFixture {
 protected:
  // The object the chunk names, with the card part; null on failure.
  KyObject *resolve(const std::string &p_text, uint32_t &r_part, KyEvalContext *p_context = nullptr) {
    std::unique_ptr<KyChunk> t_chunk = chunk(p_text);
    if (t_chunk == nullptr) return nullptr;
    Kyexecerrors->clear();
    KyEvalContext t_own;
    KyEvalContext &t_context = p_context != nullptr ? *p_context : t_own;
    KyObject *t_object = nullptr;
    r_part = 0;
    uint32_t t_found = t_chunk->getobject(t_context, t_object, r_part, true);
    EXPECT_EQ(t_found == 1, t_object != nullptr) << p_text;
    return t_object;
  }
  KyObject *resolve(const std::string &p_text) {
    uint32_t t_part;
    return resolve(p_text, t_part);
  }
};

TEST_F(ChunkObjectTest, LevelsResolveToTheirObjectsAndCardParts) {
  struct Case {
    const char *text;
    KyObject *want;
    KyCard *part;  // the card the object is seen on (null: not checked)
  } const kCases[] = {
      // Controls on the current card, and on a card named.
      {"field 1", m_notes, m_alpha},
      {"field \"Notes\"", m_notes, m_alpha},
      {"button \"OK\"", m_ok, m_alpha},
      {"field 1 of card 2", m_notes, m_beta},
      {"field 2 of card \"Beta\"", m_comment, m_beta},
      {"card field 1 of card 2", m_comment, m_beta},
      {"bg field 1 of card 2", m_notes, m_beta},
      {"bkgnd button 1", m_save, m_alpha},
      {"field id 1012 of card id 1003", m_comment, m_beta},
      {"last field of card 2", m_comment, m_beta},
      {"field 1 of card 3 of stack \"Main\"", m_notes, m_gamma},
      // Groups, and controls inside them.
      {"group \"Tools\"", m_tools, m_alpha},
      {"button \"Help\" of group \"Tools\"", m_help, m_alpha},
      {"button 1 of group 2", m_help, m_alpha},
      {"button \"Help\" of control \"Tools\"", m_help, m_alpha},
      // A control by id that is not on the current card.
      {"button id 3001 of stack \"Sub\"", m_far, nullptr},
      {"button id 4001 of stack id 12", m_near, nullptr},
      // Cards, backgrounds, stacks and clips.
      {"card \"Beta\"", m_beta, m_beta},
      {"card id 1004", m_gamma, m_gamma},
      {"card 3", m_gamma, m_gamma},
      {"this card", m_alpha, m_alpha},
      {"last card", m_delta, m_delta},
      {"marked card 1", m_beta, m_beta},
      {"marked card 2", m_delta, m_delta},
      {"background \"Frame\"", m_frame, nullptr},
      {"bg 1", m_frame, nullptr},
      {"this stack", m_main, nullptr},
      {"stack \"Sub\"", m_sub, nullptr},
      {"stack \"Sub2\" of stack \"Main\"", m_sub2, nullptr},
      {"stack \"Other\"", m_other, nullptr},
      {"audioclip \"Dong\"", m_dong, nullptr},
      {"ac 1", m_ding, nullptr},
      {"audioclip id 1013", m_ding, nullptr},
      {"videoclip \"Intro\"", m_intro, nullptr},
      // Owners.
      {"the owner of card 1", m_main, nullptr},
      {"the owner of stack \"Sub\"", m_main, nullptr},
      // Text levels do not change the object.
      {"line 2 of field 1 of card 2", m_notes, m_beta},
  };
  for (const auto &t_case : kCases) {
    uint32_t t_part = 0;
    KyObject *t_object = resolve(t_case.text, t_part);
    EXPECT_EQ(t_object, t_case.want) << t_case.text << "\n" << execerrors();
    if (t_case.part != nullptr) {
      EXPECT_EQ(t_part, t_case.part->getid()) << t_case.text;
    }
  }
}

TEST_F(ChunkObjectTest, TheMarkedFilterNeverStaysOnTheStack) {
  EXPECT_EQ(resolve("marked card 2"), m_delta);
  EXPECT_FALSE(m_main->getmarkedonly());
  EXPECT_EQ(resolve("card 2"), m_beta);
  EXPECT_EQ(resolve("marked card 3"), nullptr);
  EXPECT_FALSE(m_main->getmarkedonly());
  EXPECT_EQ(m_main->getbackgroundfilter(), 0u);
  EXPECT_EQ(resolve("field 1 of card 1 of background \"Frame\""), m_notes);
  EXPECT_EQ(m_main->getbackgroundfilter(), 0u);
}

TEST_F(ChunkObjectTest, MissingObjectsAreErrorsWithTheNameLookedFor) {
  struct Case {
    const char *text;
    const char *errors;
  } const kCases[] = {
      {"field \"nosuch\"", "89,1,1,nosuch"},
      {"button 9", "89,1,1,9"},
      {"card \"nope\"", "88,1,1,nope"},
      {"stack \"nope\"", "91,1,1,nope"},
      {"group \"nope\"", "87,1,1,nope"},
      {"background \"nope\"", "87,1,1,nope"},
      {"button 1 of control \"OK\"", "87,1,1,OK"},
      {"audioclip \"nope\"", "89,1,1,nope"},
      {"menu 2", "89,1,1,2"},
      {"card field 1", "89,1,1,1"},
      {"next stack", "72,1,1"},
      {"the target", "92,1,1"},
      {"the topStack", "92,1,1"},
      {"the templateButton", "92,1,1"},
  };
  for (const auto &t_case : kCases) {
    EXPECT_EQ(resolve(t_case.text), nullptr) << t_case.text;
    EXPECT_EQ(execerrors(), t_case.errors) << t_case.text;
  }
  // The owner of a main stack is not found, and that is no error here.
  EXPECT_EQ(resolve("the owner of stack \"Main\""), nullptr);
  EXPECT_EQ(execerrors(), "");
  // Nor is a chunk without object levels.
  EXPECT_EQ(resolve("line 1 of \"x\""), nullptr);
  EXPECT_NE(execerrors().find("69,"), std::string::npos);
}

TEST_F(ChunkObjectTest, SourcesThatNameObjects) {
  KyEvalContext t_context(m_ok, nullptr, nullptr);
  uint32_t t_part = 0;
  EXPECT_EQ(resolve("me", t_part, &t_context), m_ok);
  EXPECT_EQ(t_part, m_alpha->getid());
  // Inside a behavior "me" is the object using it; "this me" the script's
  // own object (the cursor's, none here, so the context's).
  EXPECT_EQ(resolve("this me", t_part, &t_context), m_ok);

  Kytarget = m_help;
  EXPECT_EQ(resolve("the target", t_part), m_help);
  Kytarget = m_alpha;
  EXPECT_EQ(resolve("field 1 of the target", t_part), m_notes);
  Kytarget = nullptr;

  Kydragsource = m_comment;
  EXPECT_EQ(resolve("the dragSource", t_part), m_comment);
  Kydragsource = nullptr;

  {
    KyScopedRestore<KyStack *> t_top(Kytopstack, static_cast<KyStack *>(Kydefaultstack->getsubstacks()));
    EXPECT_EQ(resolve("the topStack"), m_sub);
  }

  // A card as the source presets the card for its controls.
  Kytarget = m_beta;
  EXPECT_EQ(resolve("field 2 of the target", t_part), m_comment);
  EXPECT_EQ(t_part, m_beta->getid());
  Kytarget = nullptr;
}

TEST_F(ChunkObjectTest, ValuesThatNameObjectsResolveAndLendTheirTextLevels) {
  // An expression source resolves only through getobject.
  Kyexecerrors->clear();
  KyEvalContext t_context;
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  std::unique_ptr<KyChunk> t_named = chunk("(\"line 2 of field \" & 1)");
  ASSERT_NE(t_named, nullptr);
  EXPECT_EQ(t_named->getobject(t_context, t_object, t_part, true), 1u);
  EXPECT_EQ(t_object, m_notes);
  EXPECT_EQ(t_part, m_alpha->getid());
  ASSERT_NE(t_named->getlinelevel(), nullptr);
  EXPECT_NE(t_named->getflags() & kKyChunkFlagTookLevels, 0);

  // Text that names nothing, or names more than a chunk, is error 69 with
  // the text.
  t_named = chunk("(\"field 1 of\")");
  EXPECT_EQ(t_named->getobject(t_context, t_object, t_part, true), 0u);
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkBadObject, 1, 1, "field 1 of"));
  Kyexecerrors->clear();
  t_named = chunk("(\"field 1 extra\")");
  EXPECT_EQ(t_named->getobject(t_context, t_object, t_part, true), 0u);
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkBadObject, 1, 1, "field 1 extra"));
  // A nested resolution may not resolve values again.
  Kyexecerrors->clear();
  t_named = chunk("(\"field 1\")");
  EXPECT_EQ(t_named->getobject(t_context, t_object, t_part, false), 0u);
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkBadObject, 1, 1, "field 1"));
}

TEST_F(ChunkObjectTest, AStackHeldInAUrlsContentIsLoaded) {
  char t_folder[] = "/tmp/chunk_stack_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  std::string t_path = std::string(t_folder) + "/remote.qor";
  KyScopedRestore<uint32_t> t_version(Kystackfileversion, 5500);
  KyScopedRestore<bool> t_swap(Kyswapbytes, true);  // files are big-endian, as the engine start sets it
  std::unique_ptr<KyStack> t_saved(new KyStack());
  t_saved->setname("Remote");
  ASSERT_EQ(Kydispatcher->savestackfile(t_saved.get(), t_path.c_str()), kKyDispatcherFileDone);
  t_saved.reset();
  std::ifstream t_file(t_path, std::ios::binary);
  std::stringstream t_bytes;
  t_bytes << t_file.rdbuf();
  std::string t_content = t_bytes.str();
  unlink(t_path.c_str());
  rmdir(t_folder);

  // The caller has put the URL's content into the value.
  KyEvalContext t_context;
  ASSERT_TRUE(t_context.copychars(t_content.data(), t_content.size()));
  uint32_t t_part = 0;
  KyObject *t_stack = resolve("this stack of url \"binfile:remote.qor\"", t_part, &t_context);
  ASSERT_NE(t_stack, nullptr) << execerrors();
  EXPECT_STREQ(KyNameGetCString(t_stack->getname()), "Remote");
  EXPECT_TRUE(Kydispatcher->ismainstack(static_cast<KyStack *>(t_stack)));

  // Content that is no stack file names nothing, and that is no error here.
  t_context.setstaticcstring("KALO");
  EXPECT_EQ(resolve("this stack of url \"binfile:x\"", t_part, &t_context), nullptr);
  EXPECT_EQ(execerrors(), "");
}

// Until the program installs the object model, chunks of values still work
// and an object chunk fails as one whose source names nothing.
TEST_F(ChunkObjectTest, WithoutTheObjectModelOnlyValueChunksWork) {
  struct Reinstall {
    ~Reinstall() { KyChunkObjectResolverInstall(); }
  } t_reinstall;
  KyChunkObjectsInstall(nullptr);
  EXPECT_EQ(resolve("field 1"), nullptr);
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkNoSourceObject, 1, 1));
  EXPECT_EQ(resolve("the target"), nullptr);
  EXPECT_EQ(execerrors(), ErrorLine(kKyErrorChunkNoSourceObject, 1, 1));

  std::unique_ptr<KyChunk> t_word = chunk("word 2 of \"a b\"");
  ASSERT_NE(t_word, nullptr);
  KyEvalContext t_value;
  ASSERT_TRUE(t_word->eval(t_value)) << execerrors();
  EXPECT_EQ(Text(t_value.getstring()), "b");
}

}  // namespace
