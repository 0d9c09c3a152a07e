/*
 * Splits a command line in place: the arguments are pointers into the text, whose separators are
 * overwritten with NUL, so the text must outlive them.
 */
#include "platform/host/cmdline.h"

bool KyCommandLineIsBlank(char p_char) {
  return p_char == ' ' || p_char == '\t' || p_char == '\n' || p_char == '\v' || p_char == '\f' || p_char == '\r';
}

void KyCommandLineConvertBackslashes(char *x_text) {
  if (x_text == nullptr) return;
  for (char *t_char = x_text; *t_char != '\0'; t_char++)
    if (*t_char == '\\') *t_char = '/';
}

uint32_t KyCommandLineSplit(char *x_text, char **r_arguments, uint32_t p_capacity) {
  uint32_t t_limit = p_capacity < kKyCommandLineMaximumArguments ? p_capacity : kKyCommandLineMaximumArguments;
  // Slot 0 is counted but not written here; parsed arguments start at 1.
  uint32_t t_count = 1;
  if (x_text == nullptr || *x_text == '\0') return t_count;

  char *t_cursor = x_text;
  while (t_count < t_limit) {
    while (KyCommandLineIsBlank(*t_cursor)) t_cursor++;

    char *t_start;
    char *t_stop;
    // A quote counts only at the start of an argument: a"b c" splits into a"b and c".
    if (*t_cursor == '"') {
      t_start = t_cursor + 1;
      t_stop = t_start;
      while (*t_stop != '\0' && *t_stop != '"') t_stop++;
    } else {
      t_start = t_cursor;
      t_stop = t_start;
      while (*t_stop != '\0' && !KyCommandLineIsBlank(*t_stop)) t_stop++;
    }
    // An argument reached at the very end is recorded as the empty text.
    r_arguments[t_count++] = t_start;

    if (*t_stop == '\0') break;
    *t_stop = '\0';
    t_cursor = t_stop + 1;
    // One trailing blank ends here, but two leave a blank to skip and add an empty argument.
    if (*t_cursor == '\0') break;
  }
  return t_count;
}
