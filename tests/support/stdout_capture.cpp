/*
 * Points descriptor 1 at a temporary file and keeps a duplicate of the old one in m_saved, whose
 * value of -1 means nothing is left to restore.
 */
#include "support/stdout_capture.h"

#include <unistd.h>

StdoutCapture::StdoutCapture() : m_file(tmpfile()), m_saved(-1) {
  // Text still buffered would otherwise land in the capture.
  fflush(stdout);
  if (m_file == nullptr) return;
  m_saved = dup(STDOUT_FILENO);
  dup2(fileno(m_file), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  finish();
  if (m_file != nullptr) fclose(m_file);
}

std::string StdoutCapture::finish() {
  if (m_saved >= 0) {
    fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    m_saved = -1;
    rewind(m_file);
    char t_buffer[512];
    size_t t_count;
    while ((t_count = fread(t_buffer, 1, sizeof(t_buffer), m_file)) > 0) m_text.append(t_buffer, t_count);
  }
  return m_text;
}
