// The tokenizer on arbitrary bytes: every text must tokenize to its end or
// to lexical errors, never crash, hang or read past the text. The first byte
// chooses options (escapes, copying the cursor, giving tokens back); the
// rest is the script text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error_list.h"
#include "core/names.h"
#include "script/cursor.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

bool Inside(const KyStringSlice &p_slice, const char *p_text, size_t p_size) {
  return p_slice.chars >= p_text && p_slice.chars <= p_text + p_size &&
         p_slice.length <= static_cast<size_t>(p_text + p_size - p_slice.chars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_ready = KyNameTableInitialize() && KyErrorListsCreate();
  if (!s_ready || p_size == 0 || p_size > 1 << 20) return 0;
  Kyparseerrors->clear();

  uint8_t t_options = p_data[0];
  // The cursor reads up to the first NUL; the copy ends with one so that the
  // text cannot be overrun.
  std::vector<char> t_text(p_data + 1, p_data + p_size);
  t_text.push_back('\0');
  size_t t_length = strlen(t_text.data());
  const char *t_start = t_text.data();

  KyScriptCursor t_cursor(nullptr, nullptr, t_start);
  t_cursor.setescapes((t_options & 1) != 0);

  // Each step passes at least one byte (a token, or a line end through
  // skipline), so more steps than that mean a loop that does not advance.
  size_t t_bound = 4 * t_length + 16;
  size_t t_steps = 0;
  for (;;) {
    Check(++t_steps <= t_bound);
    KyCharClass t_kind;
    KyParseStatus t_status = t_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusEndOfScript) break;
    if (t_status != kKyParseStatusNormal) {
      Check(t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusError);
      if (t_cursor.skipline() == kKyParseStatusEndOfScript) break;
      continue;
    }
    KyStringSlice t_token = t_cursor.gettoken();
    Check(Inside(t_token, t_start, t_length));
    Check(t_kind != kKyCharClassQuote ? t_token.length > 0 : true);

    const KyKeywordEntry *t_entry;
    if (t_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal)
      Check(t_entry->token != nullptr);
    if ((t_options & 2) != 0) {
      KyName *t_name = t_cursor.gettokenname();
      Check(t_name == nullptr || KyNameGetLength(t_name) == t_token.length);
    }
    if ((t_options & 4) != 0 && (t_steps & 3) == 0) {
      // Giving the token back and reading it again yields the same token.
      t_cursor.backup();
      KyCharClass t_again_kind;
      Check(t_cursor.nexttoken(t_again_kind) == kKyParseStatusNormal);
      Check(t_again_kind == t_kind && t_cursor.gettoken().chars == t_token.chars &&
            t_cursor.gettoken().length == t_token.length);
    }
    if ((t_options & 8) != 0 && (t_steps & 7) == 0) {
      // A trial parse on a copy, then back to where it started.
      KyScriptCursor t_trial(t_cursor);
      KyParseStatus t_trial_status = t_trial.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, 0);
      Check(t_trial_status <= kKyParseStatusNoMatch);
      t_trial.nexttokenanyline(t_kind);
      t_cursor.copyposition(t_trial);
      t_cursor.copyposition(KyScriptCursor(t_cursor));
    }
  }
  Check(Kyparseerrors->getcount() <= 1025);
  return 0;
}
