// Lines of a variable read through its line index give what a scan of the
// same text gives: after each kind of change to the variable (the index
// must be dropped), with other delimiters, past the end, from the end and
// on empty text. The scan's answer comes from a copy read once, which no
// index serves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "script/factories.h"
#include "script/statement.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_delete.h"

namespace {

class ChunkIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { KyBuiltinsRegister(); }
  KyStatementOverride m_delete{kKyStatementClear, NewTestDelete};

  KyScriptOutcome run(const std::string &p_body) {
    if (!m_harness.load("global g, r\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse:\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }

  KyScriptHarness m_harness;
};

// Reads of g, all of them twice: an index the change left behind would
// serve the first pass; the second pass reads through a fresh one. Each is
// checked against the same read of a fresh copy u; a mismatch adds the
// chunk to r.
std::string Checks() {
  std::vector<std::string> t_chunks = {"last line", "middle line", "line 2 to -1", "line -2 to -1",
                                       "item -1 of last line", "line 1 to 100"};
  for (int j = -7; j <= 9; j++) {
    const std::string n = std::to_string(j);
    for (const char *t_form : {"line %", "item 2 of line %", "line % to %+2", "line 2 to %", "char 1 of line %",
                               "word 1 to 2 of line %", "item % of line 1"}) {
      std::string t_chunk = t_form;
      for (size_t k; (k = t_chunk.find('%')) != std::string::npos;) t_chunk.replace(k, 1, n);
      t_chunks.push_back(t_chunk);
    }
  }
  std::string t_script;
  for (const char *t_pass : {"a1", "a2"})
    for (size_t k = 0; k < t_chunks.size(); k++)
      t_script += "put \"<\" & " + t_chunks[k] + " of g & \">\" into " + t_pass + "[" + std::to_string(k) + "]\n";
  for (size_t k = 0; k < t_chunks.size(); k++) {
    const std::string t_key = "[" + std::to_string(k) + "]";
    t_script += "put g into u\n";
    t_script += "put \"<\" & " + t_chunks[k] + " of u & \">\" into b\n";
    t_script += "if a1" + t_key + " is not b or a2" + t_key + " is not b then put \"" + t_chunks[k] + ": \" & a1" +
                t_key + " & \" \" & b & lf after r\n";
  }
  return t_script;
}

TEST_F(ChunkIndexTest, IndexedReadsMatchAScanAfterEveryChange) {
  struct Case {
    const char *change;  // run after g was read through its index
    const char *g;       // g afterwards
  };
  const Case kCases[] = {
      {"", "a,b\nc d,e\n\nf,g,h\n"},
      {"put \"i\" after g", "a,b\nc d,e\n\nf,g,h\ni"},
      {"put \"x\" & lf before g", "x\na,b\nc d,e\n\nf,g,h\n"},
      {"put \"Q\" into char 4 of g", "a,bQc d,e\n\nf,g,h\n"},
      {"put lf into char 1 of g", "\n,b\nc d,e\n\nf,g,h\n"},
      {"put \"zz\" into line 2 of g", "a,b\nzz\n\nf,g,h\n"},
      {"put \"w\" after line 3 of g", "a,b\nc d,e\nw\nf,g,h\n"},
      {"put \"v\" & lf before line 1 of g", "v\na,b\nc d,e\n\nf,g,h\n"},
      {"put \"y\" into item 3 of line 2 of g", "a,b\nc d,e,y\n\nf,g,h\n"},
      {"put \"p\" into line 8 of g", "a,b\nc d,e\n\nf,g,h\n\n\n\np"},
      {"delete line 2 of g", "a,b\n\nf,g,h\n"},
      {"delete last line of g", "a,b\nc d,e\n\n"},
      {"delete char 4 of g", "a,bc d,e\n\nf,g,h\n"},
      {"put empty into g", ""},
      {"put lf into g", "\n"},
      {"put lf & lf after g", "a,b\nc d,e\n\nf,g,h\n\n\n"},
      {"put \"a\" & lf & \"b\" into g", "a\nb"},
      {"put g into g", "a,b\nc d,e\n\nf,g,h\n"},
      {"put g after g", "a,b\nc d,e\n\nf,g,h\na,b\nc d,e\n\nf,g,h\n"},
      {"put 12 into g", "12"},
      {"put \"k\" into g[1]\nput \"m\" & lf & \"n\" into g", "m\nn"},
      // The same text split by other delimiters.
      {"set the lineDelimiter to \",\"", "a,b\nc d,e\n\nf,g,h\n"},
      {"set the itemDelimiter to \" \"", "a,b\nc d,e\n\nf,g,h\n"},
      {"set the lineDelimiter to \"d\"\nset the itemDelimiter to lf", "a,b\nc d,e\n\nf,g,h\n"},
  };
  const std::string t_checks = Checks();
  for (const Case &t_case : kCases) {
    std::string t_body = "put empty into r\nput \"a,b\" & lf & \"c d,e\" & lf & lf & \"f,g,h\" & lf into g\n";
    // Twice, so the second read builds the index the change must drop.
    t_body += "get line 3 of g\nget line -2 of g\n";
    t_body += std::string(t_case.change) + "\n" + t_checks;
    KyScriptOutcome t_out = run(t_body);
    EXPECT_EQ(t_out.execerrors, "") << t_case.change;
    EXPECT_EQ(m_harness.global("r"), "") << t_case.change;
    EXPECT_EQ(m_harness.global("g"), t_case.g) << t_case.change;
  }
}

// Puts and deletes of lines mark through the index too: the same edit of g
// (indexed) and of a copy read once give the same text.
TEST_F(ChunkIndexTest, EditsThroughTheIndexMatchEditsOfACopy) {
  std::string t_body = "put empty into r\nput \"a\" & lf & \"b,c\" & lf & lf & \"d\" & lf into g\n";
  // A mismatch names the step; the edits run in this order.
  int t_step = 0;
  for (const char *t_edit : {"put \"X\" into line %", "put \"Y\" after line %", "put \"Z\" before line %",
                             "delete line %", "put \"W\" into item 2 of line %", "delete item 1 of line %"}) {
    for (int j = -5; j <= 7; j++) {
      std::string t_command = t_edit;
      t_command.replace(t_command.find('%'), 1, std::to_string(j));
      t_body += "put g into u\nget line 2 of g\nget line 2 of g\n";
      t_body += t_command + " of g\n" + t_command + " of u\n";
      t_body += "if \"<\" & g & \">\" is not \"<\" & u & \">\" then put \"step " + std::to_string(t_step) + ": \" & g & \" \" & u & lf after r\n";
      // Keep the text from growing or vanishing without bound.
      if (++t_step % 4 == 0) t_body += "put \"a\" & lf & \"b,c\" & lf & lf & \"d\" & lf into g\n";
    }
  }
  KyScriptOutcome t_out = run(t_body);
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(m_harness.global("r"), "");
}

}  // namespace
