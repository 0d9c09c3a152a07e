/*
 * Turns script values into colours: the context's text goes through the screen's parser into local
 * copies, and the caller's colour and name change only once parsing has succeeded. Fractions
 * become 16-bit components on their own path.
 */
#include "core/color_parse.h"

#include <cmath>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/screen.h"

bool KyColorFromName(KyEvalContext &x_context, const char *p_name, const KyColor &p_color) {
  return x_context.setcolorname(p_color, p_name);
}

bool KyColorParse(KyColor &x_color, char *&x_name, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  if (x_context.getformat() == kKyValueFormatArray) x_context.clear();
  const KyStringSlice t_text = x_context.gettextorempty();
  KyColor t_color = x_color;
  // A name slot of its own: a failure must leave the caller's name alone.
  char *t_name = nullptr;
  bool t_parsed = KyScreen::parsecolor(t_text, t_color, &t_name);
  KyOwnedBlock<char> t_owned_name(t_name);
  if (!t_parsed) {
    KyExecErrorAdd(kKyErrorColorParse, p_line, p_column, t_text);
    return false;
  }
  if (Kyscreen != nullptr) Kyscreen->alloccolor(t_color);
  x_color = t_color;
  KyMemoryFree(x_name);
  x_name = t_owned_name.release();
  return true;
}

uint16_t KyColorComponentFromReal(double p_fraction) {
  const double t_value = std::trunc(p_fraction * 65535);
  // The negated test also sends NaN to 0, and the limit below keeps the cast in range. 0.5 gives
  // 32767.5, truncated to 32767.
  if (!(t_value > 0)) return 0;
  return t_value >= 65535 ? 65535 : static_cast<uint16_t>(t_value);
}
