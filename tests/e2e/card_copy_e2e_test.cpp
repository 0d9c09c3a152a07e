// Copies of cards through the shipped program with a user interface (the
// clipboard needs a display): the installer runs on an Xvfb of the test's
// own, and its script writes what it finds to standard output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/installer_run.h"
#include "support/xvfb_display.h"

namespace {

KyXvfbDisplay s_server;

class CardCopyE2e : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(s_server.start()) << s_server.error(); }
  static void TearDownTestSuite() { s_server.stop(); }

  static ProcessOutcome RunWindowed(const std::string &p_script) {
    char t_template[] = "/tmp/ky_card_copy_XXXXXX";
    if (mkdtemp(t_template) == nullptr) return {-1, "", "no scratch folder"};
    std::string t_folder = t_template;
    ProcessOutcome t_run = {-1, "", "not packed"};
    if (PackInstaller(p_script, t_folder)) t_run = RunProcess(t_folder + "/setup", {});
    std::string t_remove = "rm -rf '" + t_folder + "'";
    EXPECT_EQ(system(t_remove.c_str()), 0);
    return t_run;
  }
};

// A card copied and pasted, or cloned, goes after the current card, is gone
// to, and brings its field with the field's text; the original keeps its
// own.
TEST_F(CardCopyE2e, APastedOrClonedCardFollowsTheCurrentOneWithItsText) {
  struct Case {
    const char *copy;
    const char *result;
  } const t_cases[] = {
      {"  copy this card\n  paste\n", ""},
      {"  clone this card\n", ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.copy);
    std::string t_script = std::string(
                               "script \"P\"\n"
                               "on startUp\n"
                               "  set the name of card 1 to \"one\"\n"
                               "  create field \"f\"\n"
                               "  put \"hello\" into field \"f\"\n"
                               "  create card \"two\"\n"
                               "  go card \"one\"\n") +
                           t_case.copy +
                           "  put \"result:\" & the result & return into tOut\n"
                           "  put \"at:\" & the number of this card & \"/\" & the number of cards & return after tOut\n"
                           "  put \"names:\" & the cardNames of this stack & return after tOut\n"
                           "  put \"field:\" & field \"f\" & \"/\" & (the id of field \"f\" is not the id of field"
                           " \"f\" of card 1) & return after tOut\n"
                           "  put \"hello again\" into field \"f\"\n"
                           "  put \"first:\" & field \"f\" of card 1 & return after tOut\n"
                           "  write tOut to stdout\n"
                           "  quit 0\n"
                           "end startUp\n";
    ProcessOutcome t_run = RunWindowed(t_script);
    EXPECT_EQ(t_run.status, 0) << t_run.err;
    EXPECT_EQ(t_run.out, std::string("result:") + t_case.result +
                             "\nat:2/3\nnames:one\none\ntwo\nfield:hello/true\nfirst:hello\n");
  }
}

}  // namespace
