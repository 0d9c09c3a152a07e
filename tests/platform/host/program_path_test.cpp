#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/host/program_path.h"

namespace {

std::string Answer(const char *p_argument0) {
  char *t_path = KyHostProgramPath(p_argument0);
  std::string t_answer = t_path != nullptr ? t_path : "(null)";
  free(t_path);
  return t_answer;
}

std::string SelfExecutable() {
  char t_buffer[PATH_MAX];
  ssize_t t_length = readlink("/proc/self/exe", t_buffer, sizeof t_buffer - 1);
  return t_length > 0 ? std::string(t_buffer, static_cast<size_t>(t_length)) : "";
}

std::string CurrentFolder() {
  char t_buffer[PATH_MAX];
  return getcwd(t_buffer, sizeof t_buffer) != nullptr ? t_buffer : "";
}

}  // namespace

// Whatever form argument 0 takes, the answer is an absolute path naming the
// program, so files beside it are found after the current folder changes.
TEST(ProgramPathTest, ArgumentZeroBecomesAnAbsolutePath) {
  const std::string t_folder = CurrentFolder();
  ASSERT_FALSE(t_folder.empty());
  const struct {
    const char *argument0;
    std::string expected;
  } t_cases[] = {
      {"/opt/setup", "/opt/setup"},
      {"bin/setup", t_folder + "/bin/setup"},
      {"./setup", t_folder + "/setup"},
      {"././setup", t_folder + "/setup"},
      {"setup", SelfExecutable()},  // found through PATH
      {"", SelfExecutable()},
      {nullptr, SelfExecutable()},
  };
  for (const auto &t_case : t_cases) {
    EXPECT_EQ(Answer(t_case.argument0), t_case.expected) << (t_case.argument0 ? t_case.argument0 : "null");
  }
}
