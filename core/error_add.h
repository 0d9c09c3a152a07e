// Adding one entry to the parse or execution error list from anywhere.
//
// Each does nothing while its list is absent (before engine start-up and in
// tests that run without lists), so callers need not look first. The parse
// form is for the script language and above: it reads the cursor's token.
//
// Main thread only.
#ifndef KY_CORE_ERROR_ADD_H
#define KY_CORE_ERROR_ADD_H

#include <cstdint>

#include "core/error_list.h"
#include "core/string_slice.h"

inline void KyParseErrorAdd(uint16_t p_code, KyScriptCursor &p_cursor) {
  if (Kyparseerrors != nullptr) Kyparseerrors->addatscriptpoint(p_code, p_cursor);
}

inline void KyExecErrorAdd(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  if (Kyexecerrors != nullptr) Kyexecerrors->addsimple(p_code, p_line, p_column);
}

inline void KyExecErrorAdd(uint16_t p_code, uint16_t p_line, uint16_t p_column, const KyStringSlice &p_token) {
  if (Kyexecerrors != nullptr) Kyexecerrors->add(p_code, p_line, p_column, p_token);
}

inline void KyExecErrorAddName(uint16_t p_code, uint16_t p_line, uint16_t p_column, KyName *p_name) {
  if (Kyexecerrors != nullptr) Kyexecerrors->addname(p_code, p_line, p_column, p_name);
}

#endif
