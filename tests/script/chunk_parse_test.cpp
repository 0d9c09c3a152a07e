// Chunk expressions parsed from script text: the levels, forms, prefixes
// and sources they make, and the parse errors of malformed ones.
#include "script/chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/put.h"
#include "core/error_list.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/variable_expression.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Types and forms are printed as their raw numbers, so the expected strings pin the enum values as
// well: type 58, form 28 and prefix 45 give "58:28/45". A zero prefix is left out.
std::string Level(const KyChunkLevel *p_level) {
  std::string t_text = std::to_string(p_level->type) + ":" + std::to_string(p_level->form);
  if (p_level->prefix != 0) t_text += "/" + std::to_string(p_level->prefix);
  // A range without an end expression gets "!", so it can never match an expected "64:29".
  if (p_level->form == kKyChunkFormRange && p_level->end == nullptr) t_text += "!";
  return t_text;
}

// A list of levels from inner to outer (the lists are held outermost first).
void Levels(const KyChunkLevel *p_list, std::vector<std::string> &x_out) {
  // The list runs from outer to inner, so it is collected first and then appended in reverse. For
  // "control 1 of control 2" the walk meets control 2 first, and control 1 comes out first.
  std::vector<std::string> t_outer_first;
  for (const KyChunkLevel *t_level = p_list; t_level != nullptr; t_level = t_level->next.get())
    t_outer_first.push_back(Level(t_level));
  x_out.insert(x_out.end(), t_outer_first.rbegin(), t_outer_first.rend());
}

// "type:form[/prefix] ..." from inner to outer, then the source kind and
// "m" when only marked cards count.
std::string Describe(const KyChunk &p_chunk) {
  // The order of these calls is what makes the result read from inner to outer, as the script text
  // does: characters first, the URL last. A null list adds nothing. Moving a call changes the
  // expected string of each case that mixes those levels.
  std::vector<std::string> t_parts;
  Levels(p_chunk.getcharacterlevel(), t_parts);
  Levels(p_chunk.gettokenlevel(), t_parts);
  Levels(p_chunk.getwordlevel(), t_parts);
  Levels(p_chunk.getitemlevel(), t_parts);
  Levels(p_chunk.getlinelevel(), t_parts);
  Levels(p_chunk.getobjectlevels(), t_parts);
  Levels(p_chunk.getgrouplevels(), t_parts);
  Levels(p_chunk.getcardlevel(), t_parts);
  Levels(p_chunk.getbackgroundlevel(), t_parts);
  Levels(p_chunk.getstacklevels(), t_parts);
  Levels(p_chunk.geturllevel(), t_parts);
  std::string t_text;
  // The space follows each part, so a chunk with no levels is described by its source alone, as in
  // "src4".
  for (const std::string &t_part : t_parts) t_text += t_part + " ";
  t_text += "src" + std::to_string(p_chunk.getsourcekind());
  if (p_chunk.ismarked()) t_text += " m";
  return t_text;
}

// Parses one text at a time with the harness's handlers. parse hands back the chunk even when
// parsing failed, so a test has to look at r_status before it relies on what the chunk holds.
class ChunkParseTest : public ::testing::Test {
 protected:
  // Parses the text as one chunk; the errors are the parse errors' text.
  std::unique_ptr<KyChunk> parse(const std::string &p_text, bool p_destination, KyParseStatus &r_status,
                                 std::string &r_errors) {
    // The error list is global and the tables parse many texts in one test; without this an
    // earlier row's errors would show up in a later one.
    Kyparseerrors->clear();
    m_text = p_text;
    // The cursor is given a plain pointer into m_text, which is why the text is first copied to a
    // member and not changed while the cursor is in use.
    KyScriptCursor t_cursor(nullptr, &m_harness.handlers(), m_text.c_str());
    std::unique_ptr<KyChunk> t_chunk(new KyChunk(p_destination));
    r_status = t_chunk->parse(t_cursor, false);
    // The message is copied into the caller's string because the next parse clears the list.
    r_errors = Text(Kyparseerrors->gettext());
    return t_chunk;
  }

  KyScriptHarness m_harness;
  std::string m_text;
};

struct ModelCase {
  const char *text;
  // The whole description is compared, so an extra level, a lost prefix or a missing "m" fails the
  // row too.
  const char *model;
};

// Each text is parsed as a non-destination, where an operand such as "abcdef" gives source kind 3.
// A number and a quoted name both give form 28, while "id" gives 27: "button id 1234 of stack "x""
// is therefore "49:27 41:28 src0". "marked" leaves the card's form alone and only sets the chunk's
// flag.
TEST_F(ChunkParseTest, LevelsFormsAndSources) {
  const ModelCase kCases[] = {
      // Text levels over a source operand; a range is one level of form 29.
      {"char 2 to 4 of \"abcdef\"", "64:29 src3"},
      {"word 2 of line 3 of \"x\"", "62:28 60:28 src3"},
      {"item -1 of \"a,b\"", "61:28 src3"},
      {"line (1 + 1) to -1 of \"x\"", "60:29 src3"},
      {"first line of \"x\"", "60:11 src3"},
      {"tenth item of \"x\"", "61:20 src3"},
      {"last word of \"x\"", "62:21 src3"},
      {"middle char of \"x\"", "64:24 src3"},
      {"mid token of \"x\"", "63:24 src3"},
      {"any item of \"x\"", "61:25 src3"},
      {"byte 2 of \"x\"", "64:28 src3"},
      // Object levels from inner to outer.
      {"field 1", "58:28 src0"},
      {"line 2 of field 1 of card 3 of stack \"s\"", "60:28 58:28 45:28 41:28 src0"},
      {"card field 1", "58:28/45 src0"},
      {"bg button 2", "49:28/44 src0"},
      {"bkgnd btn \"x\" of cd 2", "49:28/44 45:28 src0"},
      {"card id 1002", "45:27 src0"},
      {"card 3", "45:28 src0"},
      {"this card", "45:10 src0"},
      {"current stack", "41:10 src0"},
      {"next card", "45:22 src0"},
      {"prev card", "45:23 src0"},
      {"recent card", "45:9 src0"},
      {"button id 1234 of stack \"x\"", "49:27 41:28 src0"},
      {"marked card 2", "45:28 src0 m"},
      {"stack \"a\" of stack \"b\"", "41:28 41:28 src0"},
      {"group 1 of group 2 of card 1", "47:28 47:28 45:28 src0"},
      {"button 1 of control 2", "49:28 48:28 src0"},
      {"control 1 of control 2", "48:28 48:28 src0"},
      {"audioclip \"ding\"", "42:28 src0"},
      {"vc 1 of stack \"x\"", "43:28 41:28 src0"},
      {"menu 2", "50:28 src0"},
      {"url \"file:x\"", "30:28 src0"},
      {"line 2 of url \"file:x\"", "60:28 30:28 src0"},
      {"stack 1 of url \"file:x\"", "41:28 30:28 src0"},
      // Sources that name an object.
      {"me", "src4"},
      {"this me", "src26"},
      {"current me", "src26"},
      {"word 2 of me", "62:28 src4"},
      {"the target", "src6"},
      {"field 1 of the mouseStack", "58:28 src23"},
      {"templateButton()", "src7"},
      {"the templateStack", "src18"},
      {"the selectedObject", "src19"},
      {"the topStack", "src21"},
      {"the clickStack", "src22"},
      {"the menuObject", "src5"},
      {"the clickText", "src24"},
      {"the foundField", "src24"},
      {"the owner of field 1", "src25"},
      {"the owner field 1", "src25"},
      {"owner of card 1", "src25"},
      // A text function after a text level is its text.
      {"word 2 of the clickText", "62:28 src0"},
  };
  for (const ModelCase &t_case : kCases) {
    KyParseStatus t_status;
    std::string t_errors;
    std::unique_ptr<KyChunk> t_chunk = parse(t_case.text, false, t_status, t_errors);
    // The checks do not stop the test, so one run reports each row that differs, with its text.
    EXPECT_EQ(t_status, kKyParseStatusNormal) << t_case.text << "\n" << t_errors;
    EXPECT_EQ(Describe(*t_chunk), t_case.model) << t_case.text;
  }
}

TEST_F(ChunkParseTest, SourcesAndDestinationsAreKeptApart) {
  KyParseStatus t_status;
  std::string t_errors;
  // The owner's chunk is the source expression.
  std::unique_ptr<KyChunk> t_chunk = parse("the owner of field 1 of card 2", false, t_status, t_errors);
  ASSERT_EQ(t_status, kKyParseStatusNormal) << t_errors;
  ASSERT_NE(t_chunk->getsource(), nullptr);
  // The cast is unchecked. It holds because the source of "the owner of" is itself a chunk, here
  // the one for "field 1 of card 2"; other source kinds may hold another sort of expression.
  EXPECT_EQ(Describe(*static_cast<KyChunk *>(t_chunk->getsource())), "58:28 45:28 src0");

  // A destination names a variable (made when missing), with subscripts.
  t_chunk = parse("line 2 of v[\"k\"]", true, t_status, t_errors);
  ASSERT_EQ(t_status, kKyParseStatusNormal) << t_errors;
  EXPECT_EQ(Describe(*t_chunk), "60:28 src2");
  ASSERT_NE(t_chunk->getdestination(), nullptr);
  EXPECT_EQ(t_chunk->getdestination()->getsubscriptcount(), 1u);
  // For a destination the variable reference and the destination are the same object. isvariable
  // is false here because of the line level; the bare "v" below has no level and gives true.
  EXPECT_EQ(t_chunk->getvarref(), t_chunk->getdestination());
  EXPECT_FALSE(t_chunk->isvariable());
  EXPECT_TRUE(t_chunk->istextchunk());
  EXPECT_TRUE(t_chunk->islinechunk());

  t_chunk = parse("v", true, t_status, t_errors);
  ASSERT_EQ(t_status, kKyParseStatusNormal) << t_errors;
  EXPECT_TRUE(t_chunk->isvariable());
  EXPECT_FALSE(t_chunk->istextchunk());

  // Not a destination: a variable is an operand, and its reference shows.
  t_chunk = parse("char 1 of v", false, t_status, t_errors);
  ASSERT_EQ(t_status, kKyParseStatusNormal) << t_errors;
  EXPECT_EQ(Describe(*t_chunk), "64:28 src3");
  // Without the destination flag the variable is reached through the operand, yet getvarref still
  // finds it.
  EXPECT_NE(t_chunk->getvarref(), nullptr);
  EXPECT_FALSE(t_chunk->islinechunk());

  // The chunk ends where its words end: the rest is left for the caller.
  m_text = "field 1 into x";
  Kyparseerrors->clear();
  // This cursor is made here and not by parse, because it must outlive the parse to be asked for
  // its next token. Had the chunk consumed "into", the token read would be "x".
  KyScriptCursor t_cursor(nullptr, &m_harness.handlers(), m_text.c_str());
  KyChunk t_field(false);
  ASSERT_EQ(t_field.parse(t_cursor, false), kKyParseStatusNormal);
  KyCharClass t_kind;
  ASSERT_EQ(t_cursor.nexttoken(t_kind), kKyParseStatusNormal);
  EXPECT_EQ(Text(t_cursor.gettoken()), "into");

  // Field functions: only the field's own are no text chunks.
  t_chunk = parse("the selectedField", false, t_status, t_errors);
  EXPECT_FALSE(t_chunk->istextchunk());
  t_chunk = parse("the selectedLine", false, t_status, t_errors);
  // The text holds no chunk level of its own, so both answers come from the function named, not
  // from a written "line".
  EXPECT_TRUE(t_chunk->istextchunk());
  EXPECT_TRUE(t_chunk->islinechunk());
}

TEST_F(ChunkParseTest, TakingLevelsReplacesTheTextLevelsOnly) {
  KyParseStatus t_status;
  std::string t_errors;
  std::unique_ptr<KyChunk> t_to = parse("word 5 of field 2", false, t_status, t_errors);
  std::unique_ptr<KyChunk> t_from = parse("char 1 of word 2 of line 3 of field 1", false, t_status, t_errors);
  // "word 5" is replaced by the three text levels of the other chunk, while the field of the
  // receiver stays.
  t_to->takelevels(*t_from);
  EXPECT_EQ(Describe(*t_to), "64:28 62:28 60:28 58:28 src0");
  EXPECT_EQ(t_to->getflags() & kKyChunkFlagTookLevels, kKyChunkFlagTookLevels);
  // The levels are moved, not copied: the giver keeps only its object level and no longer
  // describes the text it was parsed from.
  EXPECT_EQ(Describe(*t_from), "58:28 src0");
}

struct ErrorCase {
  const char *text;
  bool destination;
  // Only this prefix is compared. "41,1," fixes the code and the line and leaves the column open.
  const char *error;  // the start of the chunk's own error, the last line
};

// Returns the last line without its line feed. For "a\nb\n" the end drops from 4 to 3, the search
// from index 2 finds the line feed at 1, and "b" is returned. With no line feed inside, the whole
// text is the last line.
std::string LastLine(const std::string &p_errors) {
  size_t t_end = p_errors.size();
  if (t_end != 0 && p_errors[t_end - 1] == '\n') t_end--;
  // The test for zero keeps the unsigned subtraction from wrapping when the text is empty; the
  // result is then empty.
  size_t t_start = p_errors.rfind('\n', t_end == 0 ? 0 : t_end - 1);
  t_start = t_start == std::string::npos ? 0 : t_start + 1;
  return p_errors.substr(t_start, t_end - t_start);
}

// Parsing may log several errors for one text, with the chunk's own at the end, so each row is
// matched against the last line. The flag matters to the outcome: "5" is a fair operand but error
// 35 as a destination.
TEST_F(ChunkParseTest, MalformedChunksAreErrors) {
  const ErrorCase kCases[] = {
      {"line 1 of", false, "41,1,"},
      {"line 1", true, "41,1,"},
      {"", false, "41,"},
      {"field 1 of line 2", false, "37,1,"},
      {"card 1 of field 2", false, "37,1,"},
      {"line 1 of line 2 of \"x\"", false, "37,1,"},
      {"char 2 to 4 to 5 of \"x\"", false, "39,1,"},
      {"first char to 3 of \"x\"", false, "39,1,"},
      {"char 2 to of \"x\"", false, "42,1,"},
      {"field (", false, "43,1,"},
      {"owner field 1", false, "297,1,"},
      {"the owner of line 1 of", false, "290,"},
      {"line 1 of into", false, "38,1,"},
      {"lines of \"x\"", false, "41,1,"},
      {"field 1 of 5", false, "41,1,"},
      {"5", true, "35,1,"},
      {"(v)", true, "35,1,"},
      {"the v", true, "44,1,"},
      {"empty", true, "44,1,"},
      {"word 1 of the v", true, "44,1,"},
      {"the clickText(", false, "36,1,"},
      {"char 1 of (", false, "36,1,"},
  };
  for (const ErrorCase &t_case : kCases) {
    KyParseStatus t_status;
    std::string t_errors;
    parse(t_case.text, t_case.destination, t_status, t_errors);
    EXPECT_EQ(t_status, kKyParseStatusError) << t_case.text;
    // compare stops at the length of the expected prefix, and a last line shorter than the prefix
    // counts as different, so an empty error text fails the row.
    EXPECT_EQ(LastLine(t_errors).compare(0, strlen(t_case.error), t_case.error), 0)
        << t_case.text << "\n" << t_errors;
  }
}

// Each "the owner of" holds the chunk after it as its source, so the nesting grows with every
// repeat. Ten must parse and 5000 must end in error 290; the exact limit between them is not fixed
// here.
TEST_F(ChunkParseTest, OwnersNestOnlySoDeep) {
  KyParseStatus t_status;
  std::string t_errors;
  std::string t_text;
  for (int i = 0; i < 10; i++) t_text += "the owner of ";
  parse(t_text + "card 1", false, t_status, t_errors);
  EXPECT_EQ(t_status, kKyParseStatusNormal) << t_errors;
  t_text.clear();
  for (int i = 0; i < 5000; i++) t_text += "the owner of ";
  parse(t_text + "card 1", false, t_status, t_errors);
  EXPECT_EQ(t_status, kKyParseStatusError);
  EXPECT_EQ(LastLine(t_errors).compare(0, 4, "290,"), 0);
}

TEST_F(ChunkParseTest, ExplicitVariablesRefuseUndeclaredDestinations) {
  Kyexplicitvariables = true;
  KyParseStatus t_status;
  std::string t_errors;
  parse("line 1 of nosuch", true, t_status, t_errors);
  // The switch is global, so it is put back before the checks and later tests start with it off.
  Kyexplicitvariables = false;
  EXPECT_EQ(t_status, kKyParseStatusError);
  // This looks at the first error in the list, unlike the tables above, which look at the last.
  EXPECT_EQ(t_errors.compare(0, 3, "44,"), 0) << t_errors;
}

TEST_F(ChunkParseTest, UnusableChunkTypesAreReportedButDoNotFail) {
  KyParseStatus t_status;
  std::string t_errors;
  // The message goes to stderr and not to the error list, so it has to be captured around the
  // parse.
  testing::internal::CaptureStderr();
  std::unique_ptr<KyChunk> t_chunk = parse("alias 1", false, t_status, t_errors);
  std::string t_stderr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t_status, kKyParseStatusNormal);
  EXPECT_EQ(t_stderr, "KyChunk: ERROR bad chunk type 32\n");
  // The level of the unusable type is dropped: nothing but the source kind is left, although the
  // status is normal.
  EXPECT_EQ(Describe(*t_chunk), "src0");
}

// Chunks reach the engine through the expression parser and the commands.
TEST_F(ChunkParseTest, ExpressionsAndCommandsParseChunks) {
  // The scripts below use put, so its statement has to be registered before the first load.
  KyPutRegisterStatements();
  EXPECT_TRUE(m_harness.load("on t\nput char 1 of \"ab\" & word 2 of \"c d\" into x\nend t\n"))
      << m_harness.parseerrors();
  EXPECT_TRUE(m_harness.load("on t\nput 1 into line 2 of field 3 of card 4\nend t\n")) << m_harness.parseerrors();
  EXPECT_FALSE(m_harness.load("on t\nput 1 into line 2 of\nend t\n"));
  // A failure inside a command's chunk reports the chunk's own code first: 41 for the missing
  // source, and 44 below for "the x", which names no variable.
  EXPECT_EQ(m_harness.parseerrors().compare(0, 3, "41,"), 0) << m_harness.parseerrors();
  EXPECT_FALSE(m_harness.load("on t\nput 1 into the x\nend t\n"));
  EXPECT_EQ(m_harness.parseerrors().compare(0, 3, "44,"), 0) << m_harness.parseerrors();
}

}  // namespace
