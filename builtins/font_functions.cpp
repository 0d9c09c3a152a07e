// fontNames, fontSizes, fontStyles and fontLanguage: the fonts fontconfig
// serves. Fonts need no display here, so the answers are the same with or
// without a user interface, and the printer (PDF through the same library)
// has the screen's fonts.
#include "builtins/functions.h"
#include "builtins/owned_text.h"
#include "builtins/query_functions.h"
#include "builtins/statement_classes.h"
#include "core/charsets.h"
#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/screen.h"
#include "graphics/gfx_font.h"
#include "script/factories.h"

namespace {

enum : uint16_t {
  kKyErrorFunctionFontNames = 214,
  kKyErrorFunctionFontFace = 215,
  kKyErrorFunctionFontStylesFace = 216,
  kKyErrorFunctionFontStylesSize = 217,
};

// Hands a buffer of core/memory.h to the context; null means out of memory.
bool TakeText(char *p_text, KyEvalContext &x_context) {
  KyOwnedBlock<char> t_text(p_text);
  return t_text != nullptr && x_context.copycstring(t_text.get());
}

// The face parameter as a C string; empty when the value has none.
bool EvalFace(KyExpression *p_param, KyEvalContext &x_context, KyOwnedBlock<char> &r_face) {
  if (p_param == nullptr || !p_param->eval(x_context)) return false;
  r_face = KyOwnedCStringFromSlice(x_context.gettextorempty());
  return r_face != nullptr;
}

class KyFontFunction : public KyFunctionParams {
 public:
  explicit KyFontFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}

  bool eval(KyEvalContext &x_context) override {
    switch (m_code) {
      case kKyFunctionFontNames: return evalnames(x_context);
      case kKyFunctionFontSizes: return evalsizes(x_context);
      case kKyFunctionFontStyles: return evalstyles(x_context);
      default: return evallanguage(x_context);
    }
  }

 private:
  bool evalnames(KyEvalContext &x_context) {
    // The kind ("Printer" or empty) is evaluated for its errors only.
    if (getparam(0) != nullptr && !getparam(0)->eval(x_context)) {
      adderror(kKyErrorFunctionFontNames);
      return false;
    }
    return TakeText(KyPlatformFontNames(), x_context);
  }

  bool evalsizes(KyEvalContext &x_context) {
    KyOwnedBlock<char> t_face;
    if (!EvalFace(getparam(0), x_context, t_face)) {
      adderror(kKyErrorFunctionFontFace);
      return false;
    }
    return TakeText(KyPlatformFontSizes(t_face.get()), x_context);
  }

  bool evalstyles(KyEvalContext &x_context) {
    if (getparam(0) == nullptr || !getparam(0)->eval(x_context)) {
      adderror(kKyErrorFunctionFontStylesFace);
      return false;
    }
    uint16_t t_size = 0;
    if (getparam(1) == nullptr || !getparam(1)->eval(x_context) ||
        !x_context.getuint16(t_size, m_line, m_column, kKyErrorFunctionFontStylesSize))
      return false;
    x_context.setstaticcstring(KyPlatformFontStyles());
    return true;
  }

  bool evallanguage(KyEvalContext &x_context) {
    KyOwnedBlock<char> t_face;
    if (!EvalFace(getparam(0), x_context, t_face)) {
      adderror(kKyErrorFunctionFontFace);
      return false;
    }
    uint8_t t_charset = Kyscreen != nullptr ? Kyscreen->getfontcharset(t_face.get()) : 0;
    t_face.reset();
    const char *t_name = KyLanguageFromCharset(t_charset);
    if (t_name == nullptr) {
      x_context.clear();
      return true;
    }
    x_context.setstaticcstring(t_name);
    return true;
  }
};

}  // namespace

void KyFontFunctionsRegister() {
  const KyFunctionCode kCodes[] = {kKyFunctionFontNames, kKyFunctionFontSizes, kKyFunctionFontStyles,
                                   kKyFunctionFontLanguage};
  for (KyFunctionCode t_code : kCodes) KyRegisterFunction(t_code, KyFunctionMake<KyFontFunction>);
}
