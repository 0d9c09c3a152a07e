// The runtime run as a process: what its start-up says and how it exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process_run.h"

namespace {

using Outcome = ProcessOutcome;

Outcome RunQor(const std::vector<std::string> &p_arguments) {
  return RunProcess(KY_QOR_PATH, p_arguments);
}

// The program path as the runtime records it: the executable's own path.
std::string EnginePath() {
  char t_path[PATH_MAX];
  return realpath(KY_QOR_PATH, t_path) != nullptr ? t_path : KY_QOR_PATH;
}

struct Case {
  std::vector<std::string> arguments;
  std::string errors;  // "%s" stands for the engine path
};

std::string Expand(std::string p_text, const std::string &p_path) {
  size_t t_at;
  while ((t_at = p_text.find("%s")) != std::string::npos) p_text.replace(t_at, 2, p_path);
  return p_text;
}

const char kNoWindows[] = "Initialization Error: window system not available\n";
const char kNoInstaller[] = "Initialization Error: installer corrupted\n";

TEST(QorProcess, AFailedStartReportsOnStandardErrorAndExitsWithMinusOne) {
  const Case t_cases[] = {
      {{}, kNoWindows},
      {{"-ui"}, kNoInstaller},
      {{"-u", "a", "", "b\\c"}, kNoInstaller},
      // Not options: other spellings become script arguments.
      {{"-UI", "--ui", "-uix"}, kNoWindows},
      // An option's value is consumed even when it looks like an option.
      {{"-g", "-ui"}, kNoWindows},
      {{"-v", "12", "-ui", "-d", ":0"}, kNoInstaller},
      {{"-f", "-m", "-n", "-x", "-s", "+s", "-ui"}, kNoInstaller},
      // A command line that only resembles the elevated helper's is ordinary.
      {{"-elevated-slave1234abc", "-ui"}, kNoInstaller},
      {{"-elevated-slave1234abcd", "-ui"}, kNoInstaller},
  };
  for (const Case &t_case : t_cases) {
    Outcome t_outcome = RunQor(t_case.arguments);
    EXPECT_EQ(t_outcome.status, 255) << t_case.errors;
    EXPECT_EQ(t_outcome.err, t_case.errors);
    EXPECT_EQ(t_outcome.out, "");
  }
}

TEST(QorProcess, ABadOptionValueIsReportedBeforeTheStartUpError) {
  const Case t_cases[] = {
      {{"-d"}, "%s: bad display name\n"},
      {{"-ui", "-display", "-x"}, "%s: bad display name\n"},
      {{"-g"}, "%s: bad geometry\n"},
      {{"a", "-geometry"}, "%s: bad geometry\n"},
      {{"-v", "12a"}, "%s: bad visual id\n"},
      {{"-visualed"}, "%s: bad visual id\n"},
  };
  std::string t_path = EnginePath();
  for (const Case &t_case : t_cases) {
    Outcome t_outcome = RunQor(t_case.arguments);
    EXPECT_EQ(t_outcome.status, 255);
    // No result exists yet when an option fails, so the reason is unknown.
    EXPECT_EQ(t_outcome.err, Expand(t_case.errors, t_path) + "Initialization Error: unknown reason\n");
  }
}

TEST(QorProcess, TheElevatedHelperFormRunsOnlyTheHelper) {
  // Its parent is not the process its argument names, so the helper serves
  // nobody and ends at once, saying nothing; no engine starts.
  Outcome t_outcome = RunQor({"-elevated-slave0000abcd"});
  EXPECT_EQ(t_outcome.status, 1);
  EXPECT_EQ(t_outcome.err, "");
}

}  // namespace
