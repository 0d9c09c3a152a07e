// A program run as a child process with its output captured, for the tests
// that drive the built executables.
#ifndef KY_TESTS_SUPPORT_PROCESS_RUN_H
#define KY_TESTS_SUPPORT_PROCESS_RUN_H

#include <string>
#include <vector>

struct ProcessOutcome {
  int status;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs p_program with p_arguments, standard input from /dev/null. Standard
// error and output are read one after the other: the programs run this way
// write little, so neither pipe fills. A program that cannot be started
// fails the running test.
ProcessOutcome RunProcess(const std::string &p_program, const std::vector<std::string> &p_arguments);

// The same in two steps, for a test that acts on the process while it runs
// (signals it). The pid is -1 when it could not be started.
struct RunningProcess {
  int pid;
  int out;  // the read ends of its standard output and error
  int err;
};
RunningProcess StartProcess(const std::string &p_program, const std::vector<std::string> &p_arguments);
// Reads its output to the end and waits for it to exit.
ProcessOutcome FinishProcess(const RunningProcess &p_process);
// The same, killing a process still running after p_seconds, so a click
// that went nowhere fails the test instead of hanging it.
ProcessOutcome FinishProcessWithin(const RunningProcess &p_process, int p_seconds);

#endif  // KY_TESTS_SUPPORT_PROCESS_RUN_H
