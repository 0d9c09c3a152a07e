/*
 * Turns engine values and error lists into std::string, and both builds and takes apart the error
 * text that tests compare. The Text overloads end in the one for slices; ErrorList joins the lines
 * ErrorLine makes, and ErrorCodes reads back the number that starts each line.
 */
#include "support/test_text.h"

#include <algorithm>
#include <cstdlib>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/variable_value.h"

std::string Text(const KyStringSlice &p_slice) {
  // Building a std::string from a null pointer is undefined, so a null slice is caught first.
  if (p_slice.chars == nullptr) return std::string();
  return std::string(p_slice.chars, p_slice.length);
}

std::string Text(KyEvalContext &p_context) {
  if (p_context.getformat() == kKyValueFormatArray) return "<array>";
  if (p_context.getformat() == kKyValueFormatEmpty) return std::string();
  return Text(p_context.getstring());
}

std::string Text(const KyVariableValue &p_value) { return Text(p_value.getstring()); }

std::string Text(KyErrorList &p_list) { return Text(p_list.gettext()); }

std::string ErrorLine(int p_code, int p_line, int p_column, const std::string &p_token) {
  std::string t_line = std::to_string(p_code) + "," + std::to_string(p_line) + "," + std::to_string(p_column);
  return p_token.empty() ? t_line : t_line + "," + p_token;
}

// Line feeds go between entries, with none after the last.
std::string ErrorList(std::initializer_list<ErrorEntry> p_entries) {
  std::string t_text;
  for (const ErrorEntry &t_entry : p_entries) {
    if (!t_text.empty()) t_text += "\n";
    t_text += ErrorLine(t_entry.code, t_entry.line, t_entry.column, t_entry.token);
  }
  return t_text;
}

// Since atoi stops at the comma, "11,2,5\n30,1,1" gives 11 and 30. Empty lines add no code.
std::vector<int> ErrorCodes(const std::string &p_list) {
  std::vector<int> t_codes;
  size_t t_start = 0;
  while (t_start < p_list.size()) {
    size_t t_end = p_list.find('\n', t_start);
    if (t_end == std::string::npos) t_end = p_list.size();
    if (t_end > t_start) t_codes.push_back(atoi(p_list.c_str() + t_start));
    t_start = t_end + 1;
  }
  return t_codes;
}

std::vector<int> ErrorCodes(KyErrorList *p_list) {
  return p_list != nullptr ? ErrorCodes(Text(*p_list)) : std::vector<int>();
}

std::vector<int> FirstErrorCodes(const std::string &p_list, size_t p_count) {
  std::vector<int> t_codes = ErrorCodes(p_list);
  // Shrinks only, because resizing a shorter list would pad it with zeros.
  if (t_codes.size() > p_count) t_codes.resize(p_count);
  return t_codes;
}

bool HasErrorCode(const std::vector<int> &p_codes, int p_code) {
  return std::find(p_codes.begin(), p_codes.end(), p_code) != p_codes.end();
}
