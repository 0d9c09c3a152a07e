#include "core/error_add.h"
#include "core/eval_context.h"
#include "script/statement.h"
#include "text/field.h"
bool KyField::exportcardrtf(uint32_t, KyEvalContext &, uint32_t, uint32_t) {
  KyExecErrorAdd(kKyErrorNotAvailable, 0, 0);
  return false;
}
KyParagraph *KyField::importrtf(const KyStringSlice &) {
  KyExecErrorAdd(kKyErrorNotAvailable, 0, 0);
  return nullptr;
}
