#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/cmdline.h"

namespace {

std::vector<std::string> Split(const std::string &p_text, uint32_t p_capacity = kKyCommandLineMaximumArguments) {
  std::vector<char> t_buffer(p_text.begin(), p_text.end());
  t_buffer.push_back('\0');
  char *t_arguments[kKyCommandLineMaximumArguments] = {};
  uint32_t t_count = KyCommandLineSplit(t_buffer.data(), t_arguments, p_capacity);
  std::vector<std::string> t_result;
  for (uint32_t i = 1; i < t_count; i++) t_result.push_back(t_arguments[i]);
  return t_result;
}

struct SplitCase {
  const char *text;
  std::vector<std::string> arguments;
};

TEST(CommandLineSplit, FollowsTheBlankAndQuoteRules) {
  const SplitCase t_cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"  a\tb\r\nc", {"a", "b", "c"}},
      // An unclosed quote takes the rest of the line.
      {"a \"b c d", {"a", "b c d"}},
      // Text right behind a closing quote starts a new argument.
      {"\"ab\"x", {"ab", "x"}},
      // A quote inside an unquoted argument is an ordinary character.
      {"a\"b c", {"a\"b", "c"}},
      // One trailing blank ends the line; two or more leave an empty argument.
      {"a ", {"a"}},
      {"a  ", {"a", ""}},
      {"a \t ", {"a", ""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"\"", {""}},
      {"   ", {""}},
  };
  for (const SplitCase &t_case : t_cases) EXPECT_EQ(Split(t_case.text), t_case.arguments) << t_case.text;
}

TEST(CommandLineSplit, IgnoresEverythingPastTwoHundredAndFiftyFiveArguments) {
  std::string t_text;
  for (int i = 0; i < 300; i++) t_text += "x" + std::to_string(i) + " ";
  std::vector<std::string> t_arguments = Split(t_text);
  ASSERT_EQ(t_arguments.size(), 255u);
  EXPECT_EQ(t_arguments.front(), "x0");
  EXPECT_EQ(t_arguments.back(), "x254");
  EXPECT_EQ(Split("a b c d", 3), (std::vector<std::string>{"a", "b"}));
}

TEST(CommandLineSplit, BackslashesBecomeSlashes) {
  char t_text[] = "C:\\dir\\file \\\\x";
  KyCommandLineConvertBackslashes(t_text);
  EXPECT_STREQ(t_text, "C:/dir/file //x");
}

}  // namespace
