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

extern char **environ;

namespace {

struct Outcome {
  int status;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

std::string ReadAll(int p_descriptor) {
  std::string t_text;
  char t_buffer[4096];
  ssize_t t_count;
  while ((t_count = read(p_descriptor, t_buffer, sizeof(t_buffer))) > 0) t_text.append(t_buffer, t_count);
  close(p_descriptor);
  return t_text;
}

Outcome RunQor(const std::vector<std::string> &p_arguments) {
  std::vector<std::string> t_strings = {KY_QOR_PATH};
  t_strings.insert(t_strings.end(), p_arguments.begin(), p_arguments.end());
  std::vector<char *> t_argv;
  for (std::string &t_string : t_strings) t_argv.push_back(&t_string[0]);
  t_argv.push_back(nullptr);

  int t_out[2], t_err[2];
  EXPECT_EQ(pipe(t_out), 0);
  EXPECT_EQ(pipe(t_err), 0);
  posix_spawn_file_actions_t t_actions;
  posix_spawn_file_actions_init(&t_actions);
  posix_spawn_file_actions_addopen(&t_actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&t_actions, t_out[1], 1);
  posix_spawn_file_actions_adddup2(&t_actions, t_err[1], 2);
  posix_spawn_file_actions_addclose(&t_actions, t_out[0]);
  posix_spawn_file_actions_addclose(&t_actions, t_err[0]);
  pid_t t_pid;
  int t_spawned = posix_spawn(&t_pid, KY_QOR_PATH, &t_actions, nullptr, t_argv.data(), environ);
  posix_spawn_file_actions_destroy(&t_actions);
  close(t_out[1]);
  close(t_err[1]);
  Outcome t_outcome = {-1, "", ""};
  if (t_spawned != 0) {
    ADD_FAILURE() << "cannot run " << KY_QOR_PATH;
    close(t_out[0]);
    close(t_err[0]);
    return t_outcome;
  }
  t_outcome.err = ReadAll(t_err[0]);
  t_outcome.out = ReadAll(t_out[0]);
  int t_status = 0;
  waitpid(t_pid, &t_status, 0);
  if (WIFEXITED(t_status)) t_outcome.status = WEXITSTATUS(t_status);
  return t_outcome;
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
  Outcome t_outcome = RunQor({"-elevated-slave0000abcd"});
  EXPECT_EQ(t_outcome.status, 255);
  EXPECT_EQ(t_outcome.err, std::string(KY_QOR_PATH) + ": elevated helper not available\n");
}

}  // namespace
