// import: the screen snapshot forms reach the screen with the rectangle,
// window and size they name; an abandoned snapshot imports nothing; a
// taken one becomes an image; a file that is not there fails with 262; the
// parse errors. Snapshots of objects: tests/objects/object_snapshot_test.cpp;
// imports from files: tests/builtins/import_file_test.cpp.
#include "builtins/import_command.h"

#include <gtest/gtest.h>

#include <string>

#include "core/screen.h"
#include "graphics/bitmap.h"
#include "support/script_harness.h"

namespace {

// Records what it is asked for and answers a bitmap only when told to.
class SnapshotScreen : public KyScreen {
 public:
  KyBitmap *snapshot(const KyRectangle &p_rect, KyWindow p_window, const char *, const KyPoint *p_size) override {
    calls++;
    rect = p_rect;
    window = p_window != nullptr ? p_window->handle : 0;
    size = p_size != nullptr ? *p_size : KyPoint{0, 0};
    KyBitmap *t_bitmap = nullptr;
    if (answer) KyBitmapCreate(2, 2, t_bitmap);
    return t_bitmap;
  }
  int calls = 0;
  bool answer = false;
  KyRectangle rect = {};
  KyNativeWindow window = 0;
  KyPoint size = {};
};

class ImportCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    m_saved = Kyscreen;
    Kyscreen = &m_screen;
  }
  void TearDown() override { Kyscreen = m_saved; }

  KyScriptOutcome Run(const std::string &p_line) {
    if (!m_harness.load("on probe\n  " + p_line + "\nend probe\n")) return KyScriptOutcome{kKyExecStatusError, "", "", m_harness.parseerrors()};
    return m_harness.call("probe");
  }

  KyScriptHarness m_harness;
  SnapshotScreen m_screen;
  KyScreen *m_saved = nullptr;
};

TEST_F(ImportCommandTest, SnapshotFormsReachTheScreen) {
  struct Case {
    const char *line;
    KyRectangle rect;
    KyNativeWindow window;
    KyPoint size;
  } const t_cases[] = {
      {"import snapshot", {-32768, -32768, 0, 0}, 0, {0, 0}},
      {"import snapshot from rect \"1,2,11,22\"", {1, 2, 10, 20}, 0, {0, 0}},
      {"import snapshot from rectangle \"5,5,1,1\" at size \"30,40\"", {5, 5, 0, 0}, 0, {30, 40}},
      {"import snapshot from window 77", {-32768, -32768, 0, 0}, 77, {0, 0}},
      {"import snapshot from rect \"0,0,8,8\" of stack 12 of display \":0\" at size \"4,4\"", {0, 0, 8, 8}, 12,
       {4, 4}},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out = Run(t_case.line);
    // Nothing came back: nothing imported, no error.
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.line << t_out.execerrors << t_out.parseerrors;
    EXPECT_EQ(m_screen.rect.x, t_case.rect.x) << t_case.line;
    EXPECT_EQ(m_screen.rect.y, t_case.rect.y) << t_case.line;
    EXPECT_EQ(m_screen.rect.width, t_case.rect.width) << t_case.line;
    EXPECT_EQ(m_screen.rect.height, t_case.rect.height) << t_case.line;
    EXPECT_EQ(m_screen.window, t_case.window) << t_case.line;
    EXPECT_EQ(m_screen.size.x, t_case.size.x) << t_case.line;
    EXPECT_EQ(m_screen.size.y, t_case.size.y) << t_case.line;
  }
}

TEST_F(ImportCommandTest, WhatCannotBeImportedFailsPlainly) {
  // A snapshot taken becomes an image (tests/builtins/import_snapshot_test.cpp
  // looks at it through the shipped program).
  m_screen.answer = true;
  int t_asked = m_screen.calls;
  KyScriptOutcome t_out = Run("import snapshot from rect \"0,0,4,4\"");
  EXPECT_EQ(m_screen.calls, t_asked + 1);
  // Files never reach the screen; objects are snapshotted themselves,
  // never through the screen (here there are none to find).
  int t_calls = m_screen.calls;
  for (const char *t_line : {"import paint from file \"no-such-file.png\"", "import stack from file \"x\""}) {
    t_out = Run(t_line);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_line;
    EXPECT_EQ(t_out.execerrors.substr(0, 4), "262,") << t_line;
  }
  for (const char *t_line : {"import snapshot from button 1", "import snapshot from rect \"0,0,4,4\" of card 1"}) {
    t_out = Run(t_line);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_line;
    // After the chunk's own error.
    EXPECT_NE(t_out.execerrors.find("\n261,"), std::string::npos) << t_line << ": " << t_out.execerrors;
  }
  EXPECT_EQ(m_screen.calls, t_calls);
  // Bad values.
  t_out = Run("import snapshot from rect \"1,2\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "261,");
  t_out = Run("import snapshot from window \"w\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "261,");
  t_out = Run("import snapshot at size \"big\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "191,");
}

TEST_F(ImportCommandTest, ParseErrors) {
  struct Case {
    const char *line;
    const char *code;
  } const t_cases[] = {
      {"import", "197,"},
      {"import nonsense", "193,"},
      {"import png \"a\"", "195,"},
      {"import snapshot at", "191,"},
      {"import snapshot from rect \"0,0,1,1\" extra", "191,"},
      {"import paint from", "194,"},
      {"import paint from url \"a\"", "194,"},
      {"import paint from file", "191,"},
      {"import paint from file \"a\" with", "196,"},
      {"import paint from file \"a\" with png \"m\"", "196,"},
      {"import paint from file \"a\" with mask", "192,"},
      {"import paint from file \"a\" in", "65,"},
      {"import paint from file \"a\" extra", "191,"},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_FALSE(m_harness.load(std::string("on probe\n  ") + t_case.line + "\nend probe\n")) << t_case.line;
    // The command's own error, after any of the expression or chunk it read.
    const std::string t_errors = "\n" + m_harness.parseerrors();
    EXPECT_NE(t_errors.find(std::string("\n") + t_case.code), std::string::npos) << t_case.line << ": " << t_errors;
  }
}

}  // namespace
