// reset cursors | paint | printing | <template>: gives the cursors, the
// paint settings, the printer or one template object its starting state.
// A template whose type has no class in this build is left alone.
//
// Main thread only.
#ifndef KY_BUILTINS_RESET_COMMAND_H
#define KY_BUILTINS_RESET_COMMAND_H

#include <cstdint>

#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorResetNothing = 33,
  kKyParseErrorResetBadWhat = 349,
};

// The codes of the reset table.
enum : uint32_t {
  kKyResetCursors = 1,
  kKyResetPaint = 2,
  kKyResetPrinting = 3,
  kKyResetTemplateAudioClip = 4,
  kKyResetTemplateButton = 5,
  kKyResetTemplateCard = 6,
  kKyResetTemplateEps = 7,
  kKyResetTemplateField = 8,
  kKyResetTemplateGraphic = 9,
  kKyResetTemplateGroup = 10,
  kKyResetTemplateImage = 11,
  kKyResetTemplatePlayer = 12,
  kKyResetTemplateScrollbar = 13,
  kKyResetTemplateStack = 14,
  kKyResetTemplateVideoClip = 15,
};

class KyReset : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getwhat() const { return m_what; }

 private:
  uint32_t m_what = 0;
};

void KyResetRegisterStatement();

#endif
