// KyDateServices: what the expressions need of the date conversion, which
// the built-in commands own. Main thread only.
// - isdate: whether the text reads as a date in any form ("is a date"),
//   read with the context's settings (the twelve-hour and century rules).
// - dateform: a modified date or time form ("the long date", "the english
//   time", "the abbreviated monthNames") into x_context. p_function is one
//   of date, time, monthNames, weekdayNames and dateFormat; p_form is the
//   modifier's code (1 short, 2 abbreviated, 3 long, 4 internet, 1000
//   added for english, 2000 for system). False on failure.
#ifndef KY_SCRIPT_DATE_SERVICES_H
#define KY_SCRIPT_DATE_SERVICES_H

#include <cstdint>

#include "core/string_slice.h"
#include "script/keyword_codes.h"

class KyEvalContext;

class KyDateServices {
 public:
  virtual ~KyDateServices() = default;
  virtual bool isdate(const KyEvalContext &p_settings, const KyStringSlice &p_text) = 0;
  virtual bool dateform(KyFunctionCode p_function, int32_t p_form, KyEvalContext &x_context) = 0;
};

#endif
