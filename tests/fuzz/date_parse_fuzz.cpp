// Date reading on arbitrary text: the first byte picks the form, the rest is
// the text. Every text is read or refused without reading past its end; a
// date that is read is a valid universal date, and written as dateItems it
// reads back as the same second (from the year 100 on). Run at universal time, so no local gap or
// overlap can move it.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "builtins/dates.h"
#include "core/eval_context.h"
#include "core/string_slice.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

const int32_t kForms[][2] = {
    {kKyDateFormAny, kKyDateFormAny},
    {kKyDateFormSeconds, kKyDateFormAny},
    {kKyDateFormDateItems, kKyDateFormAny},
    {kKyDateFormInternetDate, kKyDateFormAny},
    {kKyDateFormShortDate, kKyDateFormAny},
    {kKyDateFormLongDate + kKyDateFormEnglish, kKyDateFormLongTime},
    {kKyDateFormAbbreviatedDate, kKyDateFormShortTime},
    {kKyDateFormShortTime, kKyDateFormAny},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_zone = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
  }();
  (void)s_zone;
  if (p_size == 0 || p_size > 4096) return 0;
  const int32_t *t_forms = kForms[p_data[0] % (sizeof kForms / sizeof kForms[0])];
  // A copy of exactly the text's size, so reading past it is caught.
  std::vector<char> t_text(p_data + 1, p_data + p_size);
  KyEvalContext t_value;
  t_value.setstaticslice(KyStringSliceMake(t_text.data(), static_cast<uint32_t>(t_text.size())));
  KyDateTime t_date;
  if (!KyDateTimeParse(t_value, t_forms[0], t_forms[1], t_date)) return 0;
  Check(KyDateTimeValidate(t_date) && t_date.offset == 0);
  double t_seconds;
  if (!KyWindowsDateTimeToSeconds(t_date, t_seconds)) return 0;
  // A year below 100 is written in two digits, which read back in the
  // century of the centuryCutoff.
  if (t_date.year < 100) return 0;
  KyEvalContext t_items;
  if (!KyDateTimeFormat(t_items, kKyDateFormDateItems, kKyDateFormAny, t_date)) return 0;
  KyDateTime t_again;
  Check(KyDateTimeParse(t_items, kKyDateFormDateItems, kKyDateFormAny, t_again));
  double t_seconds_again;
  Check(KyWindowsDateTimeToSeconds(t_again, t_seconds_again) && t_seconds_again == t_seconds);
  return 0;
}
