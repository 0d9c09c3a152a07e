// KyScriptHarness: script text run through the engine without objects, for
// script-level tests. Until stacks exist the script belongs to no object:
// the harness parses it into a handler list of its own and calls handlers
// of it the way a message to its object would, through KyHandlerRun, so
// messages and function calls stay inside the one script.
//
// Use:
//   KyScriptHarness t_harness;                 // engine state for one test
//   ASSERT_TRUE(t_harness.load("on go x\n  put x into g\nend go\n"));
//   KyScriptOutcome t_out = t_harness.call("go", {"7"});
//   EXPECT_EQ(t_out.status, kKyExecStatusNormal);
//   EXPECT_EQ(t_harness.global("g"), "7");
//
// The constructor makes what running a script needs (the name table and
// predefined names, the error lists, the result variable, the globals msg
// and each); the hooks and interfaces are the program's own wiring, which
// the tests' main installs (tests/test_main.cpp). The destructor frees all
// of it, globals included, so tests do not see each other's state. One
// harness at a time. Statement classes of later subsystems register
// themselves through script/factories.h as usual; the harness adds none.
#ifndef KY_TESTS_SUPPORT_SCRIPT_HARNESS_H
#define KY_TESTS_SUPPORT_SCRIPT_HARNESS_H

#include <cstddef>
#include <string>
#include <vector>

#include "script/exec_status.h"
#include "script/handler.h"

class KyHandlerList;

struct KyScriptOutcome {
  // 11 when the script has no handler of that kind and name.
  KyExecStatus status;
  // The result variable's value as text after the run.
  std::string result;
  // The error lists' texts after the run ("code,line,column[,token]" lines).
  std::string execerrors;
  std::string parseerrors;
};

class KyScriptHarness {
 public:
  KyScriptHarness();
  ~KyScriptHarness();
  KyScriptHarness(const KyScriptHarness &) = delete;
  KyScriptHarness &operator=(const KyScriptHarness &) = delete;

  // Parses the text into the handler list (again, when called again: script
  // locals then follow preserveVariables). False when the script does not
  // parse; parseerrors() then tells why.
  bool load(const std::string &p_script);

  // Runs the handler with the texts as its actual parameters (none bound to
  // a variable). The execution errors and the result are cleared first.
  KyScriptOutcome call(const std::string &p_handler, const std::vector<std::string> &p_parameters = {},
                       KyHandlerKind p_kind = kKyHandlerKindMessage);
  // The same on a fiber of its own with a stack of p_stack_size bytes, its
  // top as Kystackbase and the recursion limit clamped to the stack less
  // 64 KB, as the engine's script fiber runs; so deep recursion meets the
  // real limit.
  KyScriptOutcome callonfiber(const std::string &p_handler, const std::vector<std::string> &p_parameters,
                              size_t p_stack_size, KyHandlerKind p_kind = kKyHandlerKindMessage);

  // The text of a global's value, or "<none>" when there is no such global.
  std::string global(const std::string &p_name) const;
  bool setglobal(const std::string &p_name, const std::string &p_value);
  // The global's text as global gives it, the global then emptied: a log
  // the scripts add to, read once.
  std::string takeglobal(const std::string &p_name);
  // The text of a script local's value, or "<none>".
  std::string scriptlocal(const std::string &p_name) const;

  std::string parseerrors() const;
  std::string execerrors() const;
  KyHandlerList &handlers() { return *m_list; }

 private:
  KyHandlerList *m_list;
  bool m_loaded;
};

#endif
