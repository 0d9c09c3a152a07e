// The wildcard walk.
#include "builtins/wildcard.h"

#include <cstdint>

namespace {

enum SetAnswer { kSetMatch, kSetNoMatch };

inline uint8_t LowerAscii(uint8_t p_byte) { return p_byte >= 'A' && p_byte <= 'Z' ? p_byte + ('a' - 'A') : p_byte; }

inline bool LiteralEqual(uint8_t p_pattern, uint8_t p_text, bool p_case_sensitive) {
  if (p_pattern == p_text) return true;
  return !p_case_sensitive && LowerAscii(p_pattern) == LowerAscii(p_text);
}

// The set starting at x_index (on its "["), against one text byte. On a
// match x_index moves past the closing "]".
SetAnswer MatchSet(const uint8_t *p_pattern, uint32_t p_length, uint32_t &x_index, uint8_t p_byte) {
  uint32_t i = x_index + 1;
  bool t_negated = i < p_length && p_pattern[i] == '!';
  if (t_negated) i++;
  bool t_first = true;
  bool t_has_start = false;
  uint8_t t_start = 0;
  bool t_inside = false;
  for (;;) {
    if (i >= p_length) return kSetNoMatch;
    uint8_t t_member = p_pattern[i];
    if (t_member == ']' && !t_first) {
      i++;
      break;
    }
    if (t_member == '-' && !t_first && t_has_start && i + 1 < p_length && p_pattern[i + 1] != ']') {
      uint8_t t_end = p_pattern[i + 1];
      if (p_byte >= t_start && p_byte <= t_end) t_inside = true;
      i += 2;
    } else {
      if (p_byte == t_member) t_inside = true;
      t_start = t_member;
      t_has_start = true;
      i++;
    }
    t_first = false;
    // A negated set fails at once on a member; the rest need not be read.
    if (t_negated && t_inside) return kSetNoMatch;
  }
  if (t_negated == t_inside) return kSetNoMatch;
  x_index = i;
  return kSetMatch;
}

}  // namespace

bool KyWildcardMatch(const KyStringSlice &p_text, const KyStringSlice &p_pattern, bool p_case_sensitive) {
  const uint8_t *t_text = reinterpret_cast<const uint8_t *>(p_text.chars);
  const uint8_t *t_pattern = reinterpret_cast<const uint8_t *>(p_pattern.chars);
  uint32_t t_text_length = p_text.length;
  uint32_t t_pattern_length = p_pattern.length;

  uint32_t t_at = 0;  // in the text
  uint32_t p = 0;     // in the pattern
  // Where to resume after a failure: the pattern just after the last "*",
  // and the text position that "*" tried last.
  bool t_have_star = false;
  uint32_t t_star_pattern = 0;
  uint32_t t_star_text = 0;

  for (;;) {
    if (t_at == t_text_length) {
      while (p < t_pattern_length && t_pattern[p] == '*') p++;
      if (p == t_pattern_length) return true;
    } else if (p < t_pattern_length) {
      uint8_t t_token = t_pattern[p];
      if (t_token == '*') {
        while (p < t_pattern_length && t_pattern[p] == '*') p++;
        if (p == t_pattern_length) return true;
        t_have_star = true;
        t_star_pattern = p;
        t_star_text = t_at;
        continue;
      }
      if (t_token == '?') {
        t_at++;
        p++;
        continue;
      }
      if (t_token == '[') {
        if (MatchSet(t_pattern, t_pattern_length, p, t_text[t_at]) == kSetMatch) {
          t_at++;
          continue;
        }
      } else if (LiteralEqual(t_token, t_text[t_at], p_case_sensitive)) {
        t_at++;
        p++;
        continue;
      }
    }
    // No match here: let the last "*" take one more byte.
    if (!t_have_star || t_star_text >= t_text_length) return false;
    t_star_text++;
    t_at = t_star_text;
    p = t_star_pattern;
  }
}
