// Engine texts as std::string, and error lists as their codes, so tests can
// compare them with EXPECT_EQ and print them when they differ.
#ifndef KY_TESTS_SUPPORT_TEST_TEXT_H
#define KY_TESTS_SUPPORT_TEST_TEXT_H

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/string_slice.h"

class KyErrorList;
class KyEvalContext;
class KyVariableValue;

// A null slice is empty text.
std::string Text(const KyStringSlice &p_slice);
// A number through the context's numberFormat; "<array>" for an array, so an
// array never passes for empty text.
std::string Text(KyEvalContext &p_context);
std::string Text(const KyVariableValue &p_value);
std::string Text(KyErrorList &p_list);

// One entry of an error list as the list writes it: "code,line,column", and
// ",token" when there is a token.
struct ErrorEntry {
  ErrorEntry(int p_code, int p_line, int p_column, std::string p_token = std::string())
      : code(p_code), line(p_line), column(p_column), token(std::move(p_token)) {}
  int code;
  int line;
  int column;
  std::string token;
};
std::string ErrorLine(int p_code, int p_line, int p_column, const std::string &p_token = std::string());
// The entries' lines joined by LF, as the list's text.
std::string ErrorList(std::initializer_list<ErrorEntry> p_entries);

// The codes of the lines of an error list's text, in list order.
std::vector<int> ErrorCodes(const std::string &p_list);
// The same for a list; none for a null list.
std::vector<int> ErrorCodes(KyErrorList *p_list);
// At most the first p_count codes of the list's text.
std::vector<int> FirstErrorCodes(const std::string &p_list, size_t p_count);
bool HasErrorCode(const std::vector<int> &p_codes, int p_code);

#endif
