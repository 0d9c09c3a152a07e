// Chunks of a field give what the same chunks of a variable give, read and
// written, through the shipped program: every case runs on a variable and
// on a field holding the same text, and the two are compared. Script edits
// send no "textChanged" and leave nothing for undo to take back.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_run.h"

namespace {

// Lines with items, words, a quoted word, an empty line and a CR before a
// line end; the last line ends in a line feed.
const char kText[] =
    "  put \"alpha,beta gamma\" & return & \"delta\" & return & return & \" c1,c2,\" & quote & \"q w\" & quote & "
    "\" x\" & numToChar(13) & return & \"last line,end\" & return into tText\n";

// Expressions read from the container C.
const char *const kReads[] = {
    "line 1 of C", "line 2 of C", "line 3 of C", "line -1 of C", "line -2 of C", "last line of C",
    "middle line of C", "line 2 to 4 of C", "line 3 to -1 of C", "line 9 of C", "line 4 to 9 of C",
    "line 5 to 3 of C", "word 2 of line 1 of C", "word 2 of line 4 of C", "item 2 of line 4 of C",
    "item 3 to 5 of line 4 of C", "char 3 to 5 of line 5 of C", "char 40 of line 1 of C", "word 3 of C",
    "item 2 of C", "char 5 to 12 of C", "token 2 of line 4 of C", "word 1 of line 3 of C",
    "the number of lines of C", "the number of words of C", "the number of items of C",
    "the number of chars of C", "the number of items of line 4 of C", "the number of words of line 4 of C",
    "char -1 of line 5 of C", "item -1 of line 1 of C"};

// Statements that change the container C.
const char *const kWrites[] = {
    "put \"y\" into char 3 of line 1 of C", "put \"x\" after line 3 of C", "put \"x\" before line 2 of C",
    "put \"z\" into line 2 of C", "put \"n\" into line 9 of C", "put \"i\" into item 5 of line 1 of C",
    "put \"i\" into item 3 of line 8 of C", "put empty into line 1 of C", "delete line 2 of C",
    "delete line -1 of C", "delete line 6 of C", "delete word 2 of line 1 of C", "delete item 1 of line 4 of C",
    "delete char 2 of line 4 of C", "put \"a\" & return & \"b\" into line 2 of C",
    "put \"w\" after word 2 of line 4 of C", "put \"q\" into last line of C", "put \"m\" into line 2 to 3 of C",
    "put \"e\" after line 7 of C", "delete line 3 to 4 of C", "put \"s\" before item 2 of line 1 of C",
    "put \"h\" after char 50 of line 2 of C", "put \"r\" into line -1 of C"};

std::string With(const std::string &p_template, const std::string &p_container) {
  std::string t_out = p_template;
  const size_t t_at = t_out.rfind(" C");
  return t_out.replace(t_at + 1, 1, p_container);
}

std::string Quoted(const std::string &p_text) {
  std::string t_out;
  for (char c : p_text) t_out += c == '"' ? std::string("\" & quote & \"") : std::string(1, c);
  return "\"" + t_out + "\"";
}

// The script that runs every case under the settings and puts a line for
// each case whose results differ, then "done".
std::string Script(const std::string &p_settings) {
  std::string t_body;
  int t_case = 0;
  for (const char *t_read : kReads) {
    t_case++;
    t_body += kText;
    t_body += "  put tText into v\n  put tText into field \"f\"\n" + p_settings;
    t_body += "  put " + With(t_read, "v") + " into a\n";
    t_body += "  put " + With(t_read, "field \"f\"") + " into b\n";
    t_body += "  if a is not b then put " + Quoted(t_read) + " & \": \" & a & \" / \" & b\n";
    t_body += "  set the lineDelimiter to return\n  set the itemDelimiter to comma\n";
  }
  for (const char *t_write : kWrites) {
    t_case++;
    t_body += kText;
    t_body += "  put tText into v\n  put tText into field \"f\"\n" + p_settings;
    t_body += "  " + With(t_write, "v") + "\n";
    t_body += "  " + With(t_write, "field \"f\"") + "\n";
    t_body += "  set the lineDelimiter to return\n  set the itemDelimiter to comma\n";
    t_body += "  undo\n";
    t_body += "  if v is not field \"f\" then put " + Quoted(t_write) + " & \": \" & v & \" / \" & field \"f\"\n";
  }
  return "script \"Chunks\"\n"
         "global gChanged\n"
         "on startUp\n"
         "  create field \"f\"\n"
         "  set the script of field \"f\" to \"on textChanged\" & return & \"global gChanged\" & return & "
         "\"put 1 into gChanged\" & return & \"end textChanged\"\n" +
         t_body +
         "  put \"changed\" && (gChanged is not empty)\n"
         "  put \"done\"\n"
         "  quit 0\n"
         "end startUp\n";
}

TEST(FieldChunkE2e, FieldChunksGiveWhatVariableChunksGive) {
  const char *const kSettings[] = {
      "",
      "  set the itemDelimiter to space\n",
      "  set the lineDelimiter to comma\n",
  };
  for (const char *t_settings : kSettings) {
    ProcessOutcome t_run = RunInstallerScript(Script(t_settings));
    EXPECT_EQ(t_run.status, 0) << t_settings << t_run.err;
    EXPECT_EQ(t_run.out, "changed false\ndone\n") << t_settings << t_run.err;
  }
}

// The number of lines and the last line of a field, which are counted from
// its paragraphs, agree with a variable's for empty texts and line ends.
TEST(FieldChunkE2e, LineCountsAgreeWithAVariablesForEmptyLinesAndLineEnds) {
  std::string t_script = "script \"Counts\"\non startUp\n  create field \"f\"\n";
  for (const char *t_text : {"empty", "\"a\"", "\"a\" & return", "return", "\"a\" & return & return & \"b\"",
                             "return & return"}) {
    t_script += std::string("  put ") + t_text + " into v\n  put v into field \"f\"\n"
                "  put (the number of lines of v) & \",\" & (the number of lines of field \"f\") & \",\" & "
                "(last line of v is last line of field \"f\") & \",\" & (line -1 of v is line -1 of field \"f\")\n";
  }
  t_script += "  quit 0\nend startUp\n";
  ProcessOutcome t_run = RunInstallerScript(t_script);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "0,0,true,true\n1,1,true,true\n1,1,true,true\n1,1,true,true\n3,3,true,true\n2,2,true,true\n");
}

// A level that is no number fails the same way on a field as on a
// variable, reading and writing.
TEST(FieldChunkE2e, BadLevelsFailAsOnAVariable) {
  const char *const kCases[] = {"put line \"x\" of C into a", "put \"q\" into line \"x\" of C",
                                "put char 1 to \"b\" of line 2 of C into a", "put item \"i\" of line 2 of C into a"};
  for (const char *t_case : kCases) {
    std::string t_script = "script \"Bad\"\non startUp\n  create field \"f\"\n  put \"a\" & return & \"b\" into v\n"
                           "  put v into field \"f\"\n";
    for (const char *t_container : {"v", "field \"f\""}) {
      t_script += "  try\n    " + With(t_case, t_container) + "\n  catch e\n    put item 1 of line 1 of e\n  end try\n";
    }
    t_script += "  put v is field \"f\"\n  quit 0\nend startUp\n";
    ProcessOutcome t_run = RunInstallerScript(t_script);
    EXPECT_EQ(t_run.status, 0) << t_case << t_run.err;
    const std::string &t_out = t_run.out;
    const size_t t_first = t_out.find('\n');
    ASSERT_NE(t_first, std::string::npos) << t_case << t_out;
    const size_t t_second = t_out.find('\n', t_first + 1);
    ASSERT_NE(t_second, std::string::npos) << t_case << t_out;
    EXPECT_FALSE(t_out.substr(0, t_first).empty()) << t_case << t_out;
    EXPECT_EQ(t_out.substr(0, t_first), t_out.substr(t_first + 1, t_second - t_first - 1)) << t_case << t_out;
    EXPECT_EQ(t_out.substr(t_second + 1), "true\n") << t_case << t_out;
  }
}

}  // namespace
