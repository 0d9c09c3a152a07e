// replace old [with] new [in] container: every occurrence of a text in a
// container, left to right without overlap, caseSensitive deciding.
#ifndef KY_BUILTINS_REPLACE_COMMAND_H
#define KY_BUILTINS_REPLACE_COMMAND_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/string_slice.h"
#include "script/chunk.h"
#include "script/statement.h"

// Parse errors.
enum : uint16_t {
  kKyParseErrorReplaceBadContainer = 340,
  kKyParseErrorReplaceBadText = 341,
};

// Execution errors.
enum : uint16_t {
  kKyErrorReplaceStore = 497,
  kKyErrorReplaceBadOld = 498,  // empty, or an array
  kKyErrorReplaceBadNew = 499,  // an array
  kKyErrorReplaceBadContainer = 500,
};

class KyReplace : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_old;
  std::unique_ptr<KyExpression> m_new;
  std::unique_ptr<KyChunk> m_container;
};

// Every occurrence of p_old (not empty) in p_text replaced by p_new; false
// when memory runs out.
bool KyTextReplaceAll(const KyStringSlice &p_text, const KyStringSlice &p_old, const KyStringSlice &p_new,
                      bool p_case_sensitive, KyGrowableBytes &r_result);

void KyReplaceRegisterStatement();

#endif
