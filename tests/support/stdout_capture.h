// StdoutCapture: descriptor 1 goes to a temporary file while it lives, so a
// test can read what the engine wrote to standard output.
#ifndef KY_TESTS_SUPPORT_STDOUT_CAPTURE_H
#define KY_TESTS_SUPPORT_STDOUT_CAPTURE_H

#include <cstdio>
#include <string>

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;

  // Puts descriptor 1 back (once) and answers everything written meanwhile.
  std::string finish();

 private:
  FILE *m_file;
  int m_saved;
  std::string m_text;
};

#endif
