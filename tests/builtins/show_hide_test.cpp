// show, hide, lock, unlock and save run as script text over a stack held by
// the dispatcher, without a user interface: the forms each command parses
// into, what each changes, the errors of parsing and running, and a save
// that cannot write.
#include "builtins/show_hide.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "core/event_loop.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "script/global_properties.h"
#include "services/security.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"

namespace {

// Whether the error list ("code,line,column..." lines, innermost cause
// first) holds the code.
bool HasCode(const std::string &p_errors, int p_code) {
  // A code is compared just at the start of a line, where atoi stops at the first comma. In
  // "755,0,0,1,2" only 755 can match, so a line or column number equal to the wanted code is not
  // mistaken for it.
  size_t t_start = 0;
  while (t_start < p_errors.size()) {
    if (atoi(p_errors.c_str() + t_start) == p_code) return true;
    size_t t_end = p_errors.find('\n', t_start);
    if (t_end == std::string::npos) break;
    t_start = t_end + 1;
  }
  // Reached when the list is empty or ends in a newline, since the start then equals the size.
  return false;
}

// The windowless screen, noting what the bars were asked to do.
class BarScreen : public KyScreen {
 public:
  // Each call adds its name and a space, so the one string shows order and repeats as well as
  // which calls came.
  void showmenubar() override { calls += "showmenubar "; }
  void hidemenubar() override { calls += "hidemenubar "; }
  void showtaskbar() override { calls += "showtaskbar "; }
  void hidetaskbar() override { calls += "hidetaskbar "; }
  std::string calls;
};

// The commands act on process-wide state (screen, dispatcher, default stack, locks, security
// mask), so the fixture builds it anew before a test and clears it afterwards. Within one test,
// runs share it: what one script locks or hides is still so for the next.
class ShowHideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyBuiltinsRegister();
    Kysecuritymask = 0;
    m_screen = new BarScreen;
    Kyscreen = m_screen;
    // Has to exist before newstack is called, which makes it the parent of each stack.
    Kydispatcher = new KyDispatcher();
    Kyrecentcards = new KyCardList();
    // The first main stack is the installer's, which is never saved.
    m_home = newstack("Home");
    m_stack = newstack("Main");
    Kydefaultstack = m_stack;
    m_card = new KyCard();
    m_card->setname("first");
    // Ids come from the stack that will hold the object, so the card and the group are numbered by
    // the same source.
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_group = new KyGroup();
    m_group->setname("g");
    m_group->setidfield(m_stack->newid());
    m_group->setrect(KyRectangle{20, 20, 80, 30});
    // The group is first added to the stack's controls and then placed on the card, and a script
    // can find it there by the name "g".
    m_stack->appendcontrol(m_group);
    m_card->newcontrol(m_group);
  }
  void TearDown() override {
    // The dispatcher goes while the screen is still set; the screen is deleted last of the objects
    // made in SetUp.
    delete Kydispatcher;
    Kydispatcher = nullptr;
    delete Kyrecentcards;
    Kyrecentcards = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kyscreen = nullptr;
    delete m_screen;
    Kysecuritymask = 0;
    Kyunderlinelinks = false;
    // Cleared by hand because a lock on the cursor can survive a reset of the locks, as
    // KyResetLocks(false) shows in a test below.
    Kylockcursor = Kylockcolormap = false;
    KyResetLocks(true);
    // Locks of the screen are counted and a test may end with several held, so the count is forced
    // down instead of being undone by one unlock.
    KyRedrawForceUnlockScreen();
  }

  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  // Wraps the body in a handler with the global g declared ahead of it, so a script can leave its
  // answer in g for m_harness.global("g"). A body that does not parse marks the test as failed but
  // does not stop it; the caller gets an empty outcome.
  KyScriptOutcome run(const std::string &p_body) {
    if (!m_harness.load("global g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }

  // The parse errors of a one-line handler body.
  std::string parseerrors(const std::string &p_line) {
    // If the line does parse, the failure is noted and the test goes on to its next line.
    EXPECT_FALSE(m_harness.load("on t\n" + p_line + "\nend t\n")) << p_line;
    return m_harness.parseerrors();
  }

  // As a member, the harness is destroyed after TearDown has run, when the dispatcher and screen
  // pointers are already null.
  KyScriptHarness m_harness;
  BarScreen *m_screen = nullptr;
  KyStack *m_home = nullptr;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyGroup *m_group = nullptr;
};

// The lines break off at different depths of the same grammar. For lock screen, stopping after
// "visual" is a bad word, "in square" lacks the rect keyword, and "in rect" with nothing behind it
// is a bad rectangle.
TEST_F(ShowHideTest, ParseErrorsNameTheClauseThatFailed) {
  struct Case {
    const char *line;
    int error;
  };
  const Case t_cases[] = {
      {"show", kKyParseErrorShowBadObject},
      {"show all", kKyParseErrorShowBadObject},
      {"show marked buttons", kKyParseErrorShowBadObject},
      {"show group \"g\" at", kKyParseErrorShowBadAt},
      {"show group \"g\" with visual", kKyParseErrorShowBadEffect},
      {"hide", kKyParseErrorHideBadObject},
      {"hide group \"g\" with", kKyParseErrorHideBadEffect},
      {"lock", kKyParseErrorLockNoWord},
      {"lock doors", kKyParseErrorLockBadWord},
      {"lock screen for visual", kKyParseErrorLockBadWord},
      {"lock screen for visual effect in square", kKyParseErrorLockNoRect},
      {"lock screen for visual effect in rect", kKyParseErrorLockBadRect},
      {"unlock", kKyParseErrorUnlockNoWord},
      {"unlock doors", kKyParseErrorUnlockBadWord},
      {"unlock screen with visual", kKyParseErrorUnlockBadEffect},
      {"save", kKyParseErrorSaveBadObject},
      {"save this stack as", kKyParseErrorSaveBadAs},
  };
  for (const Case &t_case : t_cases) {
    std::string t_errors = parseerrors(t_case.line);
    // The whole list is searched, since the clause's code need not be on its first line.
    EXPECT_TRUE(HasCode(t_errors, t_case.error)) << t_case.line << "\n" << t_errors;
  }
}

TEST_F(ShowHideTest, WordsWithNothingToShowParseAndChangeNothing) {
  // The group starts out hidden, so a show that wrongly reached it would turn the flag on and be
  // noticed.
  m_group->setflag(false, kKyObjectFlagVisible);
  for (const char *t_line : {"show pattern", "show tool", "hide titlebar", "show break", "hide page",
                             "show card picture", "hide background picture", "show picture of group \"g\"",
                             "show card window", "show menubar", "hide menubar", "show taskbar", "hide taskbar",
                             "show message box", "hide msg", "show all cards", "hide marked cards"}) {
    KyScriptOutcome t_out = run(t_line);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_line << "\n" << t_out.execerrors;
    EXPECT_FALSE(m_group->getflag(kKyObjectFlagVisible)) << t_line;
  }
}

// Both answers are read back through script properties in the same run that changed them. The
// second run begins with the group hidden by the first, so "true" can only come from the show, and
// 100,50 is the point given after "at".
TEST_F(ShowHideTest, ShowAndHideSetTheObjectsVisibilityAndPlace) {
  KyScriptOutcome t_out = run("hide group \"g\"\nput the visible of group \"g\" into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "false");
  // An effect is not played: the object shows at once.
  t_out = run("show group \"g\" at 100,50 with visual effect dissolve slowly\n"
              "put the visible of group \"g\" & \"/\" & the loc of group \"g\" into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "true/100,50");
}

// These lines all parse; what fails is found when they run: an object that does not exist, a place
// that is no point, a count that is no number.
TEST_F(ShowHideTest, ShowAndHideErrors) {
  struct Case {
    const char *line;
    int error;
  };
  const Case t_cases[] = {
      {"show group \"none\"", kKyErrorShowObject},
      {"hide group \"none\"", kKyErrorHideObject},
      {"show group \"g\" at \"here\"", kKyErrorShowLocation},
      {"show \"many\" cards", kKyErrorShowCardCount},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out = run(t_case.line);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.line;
    EXPECT_TRUE(HasCode(t_out.execerrors, t_case.error)) << t_case.line << "\n" << t_out.execerrors;
  }
}

// The order of the four words in the record follows the order of the script's lines.
TEST_F(ShowHideTest, TheBarsAreTheScreens) {
  ASSERT_EQ(run("hide menubar\nshow menubar\nhide taskbar\nshow taskbar").status, kKyExecStatusNormal);
  EXPECT_EQ(m_screen->calls, "hidemenubar showmenubar hidetaskbar showtaskbar ");
}

// The bare word "groups" names no object here: it switches one global flag, unlike group "g" in
// the tests above.
TEST_F(ShowHideTest, GroupsTurnLinkUnderliningOnAndOff) {
  ASSERT_EQ(run("show groups").status, kKyExecStatusNormal);
  EXPECT_TRUE(Kyunderlinelinks);
  ASSERT_EQ(run("hide groups").status, kKyExecStatusNormal);
  EXPECT_FALSE(Kyunderlinelinks);
}

// The word in the command and the property read back are spelled apart, as "error dialogs" and
// lockErrorDialogs. Both reads happen in one handler, so the "false" after the slash comes from
// the unlock and not from anything done once the run is over.
TEST_F(ShowHideTest, LockAndUnlockEachSetting) {
  struct Case {
    const char *word;
    const char *property;
  };
  const Case t_cases[] = {
      {"messages", "lockMessages"}, {"recent", "lockRecent"}, {"error dialogs", "lockErrorDialogs"},
      {"cursor", "lockCursor"},     {"moves", "lockMoves"},   {"menus", "lockMenus"},
      {"screen", "lockScreen"},     {"colormap", "lockColormap"},
  };
  for (const Case &t_case : t_cases) {
    std::string t_word = t_case.word;
    KyScriptOutcome t_out = run("lock " + t_word + "\nput the " + t_case.property + " into g\nunlock " + t_word +
                                "\nput \"/\" & the " + t_case.property + " after g");
    ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_word << "\n" << t_out.execerrors;
    EXPECT_EQ(m_harness.global("g"), "true/false") << t_word;
  }
}

TEST_F(ShowHideTest, LockedErrorDialogsGoToTheLockingObject) {
  ASSERT_EQ(run("lock error dialogs").status, kKyExecStatusNormal);
  EXPECT_TRUE(Kylockerrordialogs);
  // The harness runs its script as no object: nothing else is named.
  EXPECT_EQ(Kyerrorreportobject, nullptr);
  // The end of the event lifts the lock; the cursor lock outlasts it.
  ASSERT_EQ(run("lock cursor").status, kKyExecStatusNormal);
  // The harness does not lift locks when a call returns, as the check above shows, so the reset is
  // called here directly.
  KyResetLocks(false);
  EXPECT_FALSE(Kylockerrordialogs);
  EXPECT_TRUE(Kylockcursor);
}

// An effect's rectangle is read before the lock is taken: with two numbers instead of four the
// command fails and the screen stays unlocked.
TEST_F(ShowHideTest, LockScreenForAnEffectReadsItsRectangle) {
  KyScriptOutcome t_out = run("lock screen for visual effect in rect \"1,2\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  // The text is carried without a line and column.
  EXPECT_EQ(t_out.execerrors.substr(0, 12), "755,0,0,1,2\n") << t_out.execerrors;
  EXPECT_FALSE(KyRedrawIsScreenLocked());

  t_out = run("lock screen for visual effect in rect \"10,20,110,70\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(Kyeffectrect.x, 10);
  EXPECT_EQ(Kyeffectrect.y, 20);
  // The text gives left, top, right and bottom, while the stored rectangle has a size: 110 - 10 is
  // 100 wide and 70 - 20 is 50 high.
  EXPECT_EQ(Kyeffectrect.width, 100u);
  EXPECT_EQ(Kyeffectrect.height, 50u);
  // Already locked: the rectangle is not read again, the count still rises.
  t_out = run("lock screen for visual effect in rect \"bad\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // One lock from each of the two runs that succeeded; the failed first run added none.
  EXPECT_EQ(KyRedrawGetLockCount(), 2u);
  EXPECT_EQ(Kyeffectrect.width, 100u);
}

TEST_F(ShowHideTest, SaveRefusesWhatIsNoStackAndADisallowedDisk) {
  KyScriptOutcome t_out = run("save card 1");
  // The first line of the list is the innermost cause, so reading just that number shows that
  // nothing deeper failed.
  EXPECT_EQ(atoi(t_out.execerrors.c_str()), kKyErrorSaveNotStack) << t_out.execerrors;
  t_out = run("save stack \"nowhere\"");
  EXPECT_TRUE(HasCode(t_out.execerrors, kKyErrorSaveObject)) << t_out.execerrors;
  // The mask is global to the process; TearDown sets it back to 0 so that later tests may write
  // again.
  KySecureModeDisallow(KySecurityBit(kKySecurityDisk));
  // The category is checked before the object is looked at.
  t_out = run("save stack \"nowhere\"");
  EXPECT_EQ(atoi(t_out.execerrors.c_str()), kKyErrorSaveDisallowed) << t_out.execerrors;
}

// The request reaches the card's script before anything is written. A handler that ends without
// pass stops the save silently, with a normal status and no file; one that passes lets it go on,
// and the result is then empty.
TEST_F(ShowHideTest, ASaveRequestHandlerThatDoesNotPassStopsTheSave) {
  std::string t_path = testing::TempDir() + "show_hide_request.ky";
  // A file left by an earlier run would make the check for a missing file fail.
  remove(t_path.c_str());
  m_card->setscript("on saveStackRequest\nend saveStackRequest\n");
  KyScriptOutcome t_out = run("save stack \"Main\" as \"" + t_path + "\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_FALSE(FileExists(t_path));
  m_card->setscript("on saveStackRequest\npass saveStackRequest\nend saveStackRequest\n");
  t_out = run("save stack \"Main\" as \"" + t_path + "\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "");
  EXPECT_TRUE(FileExists(t_path));
  remove(t_path.c_str());
}

// A save whose write fails: run in a child that gives up root (which
// writes anywhere) and, when asked, cannot make files over a size. The
// report is the command's status and the result.
std::string SaveInChild(KyScriptHarness &p_harness, const std::string &p_command, rlim_t p_size_limit) {
  // Carries the report from the child, whose memory is its own after the fork: g and the result
  // set there are not seen by the parent's harness.
  int t_pipe[2];
  if (pipe(t_pipe) != 0) return "no pipe";
  pid_t t_child = fork();
  if (t_child == -1) return "no child";
  if (t_child == 0) {
    close(t_pipe[0]);
    // The group is given up first, because a process that has already dropped the root user may no
    // longer change its group. The exit codes 3 to 6 each mark a different step that failed.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    if (p_size_limit != RLIM_INFINITY) {
      // By default this signal ends the process when a file grows past the limit. Ignored, it lets
      // the write return an error, which is what the save must handle.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit t_limit = {p_size_limit, p_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &t_limit) != 0) _exit(5);
    }
    if (!p_harness.load("global g\non t\n" + p_command + "\nput the result into g\nend t\n")) _exit(6);
    KyScriptOutcome t_saved = p_harness.call("t");
    std::string t_report = std::to_string(t_saved.status) + "|" + p_harness.global("g");
    ssize_t t_written = write(t_pipe[1], t_report.data(), t_report.size());
    // Leaves with _exit, so the child neither runs the exit handlers nor flushes the output
    // buffers it inherited from the test program. A report written only in part counts as a
    // failure.
    _exit(t_written == static_cast<ssize_t>(t_report.size()) ? 0 : 4);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see the end of
  // the data and would wait forever.
  close(t_pipe[1]);
  std::string t_report;
  char t_buffer[256];
  ssize_t t_read;
  while ((t_read = read(t_pipe[0], t_buffer, sizeof(t_buffer))) > 0) t_report.append(t_buffer, t_read);
  close(t_pipe[0]);
  int t_status = 0;
  waitpid(t_child, &t_status, 0);
  // Like the other early returns, this text has no '|' in it, so the caller's search for the bar
  // fails and prints it. The number is the raw wait status: on Linux, exit code 3 shows as 768.
  if (!WIFEXITED(t_status) || WEXITSTATUS(t_status) != 0) return "child failed " + std::to_string(t_status);
  return t_report;
}

// The failure is in the result, the command still ends normally, and the
// old file stays as it was, with no backup left beside it.
TEST_F(ShowHideTest, ASaveThatCannotWriteKeepsTheOldFile) {
  std::string t_folder = testing::TempDir() + "show_hide_save";
  std::string t_path = t_folder + "/main.ky";
  mkdir(t_folder.c_str(), 0777);
  // The mode given to mkdir is cut by the umask, so it is set again; the child may run as another
  // user and must be able to write here.
  chmod(t_folder.c_str(), 0777);
  // Big enough for any write to pass the size limit below.
  std::string t_script = "on idle\n" + std::string(20000, '-') + "\nend idle\n";
  struct Case {
    const char *what;
    bool script_only;
    bool read_only_folder;
  };
  // All cases use the same stack, and the script-only ones come last, so the binary saves run
  // before the stack is made script only.
  const Case t_cases[] = {
      {"binary, read-only folder", false, true},
      {"binary, write cut short", false, false},
      {"script only, read-only folder", true, true},
      {"script only, write cut short", true, false},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    remove(t_path.c_str());
    WriteFileBytes(t_path, "the old file");
    // Lets the child write the old file even as another user, so that only the read-only folder or
    // the size limit stands in its way.
    chmod(t_path.c_str(), 0666);
    if (t_case.script_only)
      ASSERT_TRUE(m_stack->setscriptonly(KyStringSliceFromCString(t_script.c_str())));
    else
      m_stack->setscript(t_script.c_str());
    ASSERT_TRUE(m_stack->setfilename(t_path.c_str()));
    // Mode 0555 forbids making or renaming files in the folder, though the file itself stays
    // writable.
    ASSERT_EQ(chmod(t_folder.c_str(), t_case.read_only_folder ? 0555 : 0777), 0);
    // Just one obstacle per case: the read-only folder comes without a size limit, and the
    // writable one with 4096 bytes, which the script's 20000 dashes exceed.
    std::string t_report = SaveInChild(m_harness, "save stack \"Main\"", t_case.read_only_folder ? RLIM_INFINITY : 4096);
    // Restored before the checks, since one that ends the test early would otherwise leave a
    // folder whose contents cannot be removed.
    chmod(t_folder.c_str(), 0777);
    // Splits a report of the form status|result. The status must be the normal one even though the
    // write failed; the text after the bar tells of the failure.
    size_t t_bar = t_report.find('|');
    ASSERT_NE(t_bar, std::string::npos) << t_report;
    EXPECT_EQ(t_report.substr(0, t_bar), std::to_string(kKyExecStatusNormal));
    EXPECT_NE(t_report.substr(t_bar + 1), "") << "the failed write is in the result";
    // The old bytes must be whole, so neither an emptied nor a half-written file passes, and no
    // copy named with "~" may remain.
    EXPECT_EQ(ReadFileBytes(t_path), "the old file");
    EXPECT_FALSE(FileExists(t_path + "~"));
  }
  RemoveTree(t_folder);
}

}  // namespace
