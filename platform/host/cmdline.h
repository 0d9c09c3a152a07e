// A command line that arrives as one text (a second instance handing its
// command line over) is split into arguments by the rules programs on the
// original platform were started with: blanks separate, double quotes group,
// and there is no escape character. Here main() receives its arguments split
// already; these functions serve the one-text paths and rebuild such a text
// from split arguments.
#ifndef KY_PLATFORM_HOST_CMDLINE_H
#define KY_PLATFORM_HOST_CMDLINE_H

#include <cstdint>

// Every entry the split makes, argument 0 (the program path) included.
constexpr uint32_t kKyCommandLineMaximumArguments = 256;

// The blanks of the split: space, tab, line feed, vertical tab, form feed,
// carriage return.
bool KyCommandLineIsBlank(char p_char);

// Turns every backslash of the text into a slash, in place.
void KyCommandLineConvertBackslashes(char *x_text);

// Splits the text in place (separators become NULs) into r_arguments[1] and
// up, leaving r_arguments[0] to the caller, and answers the number of entries
// including argument 0. An empty text gives 1. At most p_capacity entries are
// made (never more than kKyCommandLineMaximumArguments); the rest of the text
// is ignored. A quoted argument runs to the next double quote or the end of
// the text; text right behind a closing quote starts a new argument. Blanks
// at the end give one final empty argument when there are two or more.
uint32_t KyCommandLineSplit(char *x_text, char **r_arguments, uint32_t p_capacity);

#endif
