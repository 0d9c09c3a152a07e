/*
 * Builds the import's message text in Kyhcimportstat, growing it by a fresh block for each line.
 * Start clears the text and the count before it writes the heading; Add formats a line, counts it
 * and appends it.
 */
#include "import/hypercard/hc_status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "script/global_properties.h"

namespace {

unsigned s_added = 0;

void Append(const char *p_text, bool p_line_feed) {
  size_t t_old = Kyhcimportstat != nullptr ? strlen(Kyhcimportstat.get()) : 0;
  size_t t_length = strlen(p_text);
  char *t_block = nullptr;
  if (!KyMemoryAllocate(t_old + t_length + 2, t_block)) return;
  // The old text is copied before reset puts the new block in its place. The two spare bytes hold
  // the line feed and the NUL.
  if (t_old != 0) memcpy(t_block, Kyhcimportstat.get(), t_old);
  size_t t_at = t_old;
  if (p_line_feed) t_block[t_at++] = '\n';
  memcpy(t_block + t_at, p_text, t_length);
  t_block[t_at + t_length] = '\0';
  Kyhcimportstat.reset(t_block);
}

}  // namespace

void KyHyperCardStatusStart(const char *p_path) {
  char t_line[256];
  snprintf(t_line, sizeof(t_line), "Loading stack %s...", p_path != nullptr ? p_path : "");
  Kyhcimportstat.reset();
  s_added = 0;
  Append(t_line, false);
}

void KyHyperCardStatusAdd(const char *p_format, ...) {
  char t_line[256];
  va_list t_arguments;
  va_start(t_arguments, p_format);
  vsnprintf(t_line, sizeof(t_line), p_format, t_arguments);
  va_end(t_arguments);
  s_added++;
  Append(t_line, true);
}

unsigned KyHyperCardStatusAdded() { return s_added; }
