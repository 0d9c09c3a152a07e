// Wildcard matching: a table of patterns and texts, and a comparison with a
// plain recursive reading of the rules over many generated pairs.
#include "builtins/wildcard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// Takes the text first, while the table below lists the pattern first. The slices carry explicit
// lengths, so a NUL byte is passed on as an ordinary one.
bool Match(const std::string &p_text, const std::string &p_pattern, bool p_case_sensitive) {
  return KyWildcardMatch(KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size())),
                         KyStringSliceMake(p_pattern.data(), static_cast<uint32_t>(p_pattern.size())),
                         p_case_sensitive);
}

struct WildcardCase {
  // A C string, so a row cannot hold a NUL byte; those cases have a test of their own.
  const char *pattern;
  const char *text;
  bool case_sensitive;
  bool matches;
};

TEST(WildcardTest, PatternsAgainstTexts) {
  const WildcardCase kCases[] = {
      // The basic forms.
      {"a*", "a", true, true},
      {"*", "", true, true},
      {"?", "", true, false},
      {"", "", true, true},
      {"", "a", true, false},
      {"a", "ab", true, false},
      {"ab", "a", true, false},
      {"a?c", "abc", true, true},
      {"a?c", "ac", true, false},
      {"**a**", "a", true, true},
      {"*a", "bba", true, true},
      {"*a", "bab", true, false},
      {"a*b*c", "axxbyyc", true, true},
      {"a*b*c", "axxbyy", true, false},
      // The star gives back bytes when the rest needs them.
      {"*ab", "aab", true, true},
      {"*abc", "xab", true, false},
      {"*a?", "aaa", true, true},
      // Sets and ranges.
      {"[a-c]x", "bx", true, true},
      {"[!a-c]x", "bx", true, false},
      {"[!a-c]x", "dx", true, true},
      {"[]]", "]", true, true},
      {"[!]]", "]", true, false},
      {"[!]]", "a", true, true},
      {"[abc]", "c", true, true},
      {"[abc]", "d", true, false},
      {"[a-]", "-", true, true},
      {"[-a]", "-", true, true},
      {"[a-c-e]", "d", true, true},  // the second range starts at a again
      {"[a-c-e]", "-", true, false},
      {"[z-a]", "m", true, false},
      {"[--/]", ".", true, true},
      {"[a", "a", true, false},  // ends inside the set
      {"[!", "a", true, false},
      {"[]", "]", true, false},
      {"*[0-9]", "abc7", true, true},
      {"*[0-9]", "abc", true, false},
      {"[\xe0-\xef]", "\xe9", true, true},  // members are unsigned bytes
      // Special bytes as one-member sets; a backslash is an ordinary byte.
      {"[*]", "*", true, true},
      {"[*]", "a", true, false},
      {"[?]", "?", true, true},
      {"[?]", "a", true, false},
      {"[[]", "[", true, true},
      {"a\\*", "a\\bc", true, true},
      {"a\\*", "a*", true, false},
      // Case: ASCII letters of literal bytes only.
      {"abc", "ABC", false, true},
      {"abc", "ABC", true, false},
      {"[a-c]", "B", false, false},
      {"a*B", "axb", false, true},
      {"A?C", "abc", false, true},
      {"*X", "aax", false, true},
      {"\xe9", "\xc9", false, false},  // no folding above ASCII
  };
  for (const WildcardCase &t_case : kCases) {
    // Names the row in a failure message, as the expectation itself shows just two booleans.
    SCOPED_TRACE(std::string(t_case.pattern) + " / " + t_case.text);
    EXPECT_EQ(Match(t_case.text, t_case.pattern, t_case.case_sensitive), t_case.matches);
  }
}

// The length 3 keeps the bytes after the NUL. A matcher that stopped at the NUL would see the text
// as "a" and wrongly accept the last pattern.
TEST(WildcardTest, TextsMayHoldNulBytes) {
  std::string t_text("a\0b", 3);
  EXPECT_TRUE(Match(t_text, "a?b", true));
  EXPECT_TRUE(Match(t_text, std::string("a\0*", 3), true));
  EXPECT_FALSE(Match(t_text, "a", true));
}

// The rules read literally: recursion at every "*" and after every set.
uint8_t Lower(uint8_t p_byte) { return p_byte >= 'A' && p_byte <= 'Z' ? p_byte + 32 : p_byte; }

// p_case true means that case counts; folding is tried just when it is false.
bool Same(uint8_t p_a, uint8_t p_b, bool p_case) { return p_a == p_b || (!p_case && Lower(p_a) == Lower(p_b)); }

// True when the pattern from p to pe uses up the text from s to se exactly. Literals and "?"
// advance in the loop; stars and sets recurse.
bool Reference(const uint8_t *s, const uint8_t *se, const uint8_t *p, const uint8_t *pe, bool cs) {
  for (;;) {
    // With the text used up, only stars can still match, so anything else left in the pattern
    // fails.
    if (s == se) {
      while (p < pe && *p == '*') p++;
      return p == pe;
    }
    if (p == pe) return false;
    uint8_t c = *p++;
    if (c == '?') {
      s++;
      continue;
    }
    if (c == '*') {
      while (p < pe && *p == '*') p++;
      if (p == pe) return true;
      // Tries each place where the rest could begin, skipping bytes that cannot start it. The end
      // of the text needs no try, because the rest begins with something other than a star and so
      // needs a byte.
      for (; s < se; s++)
        if ((Same(*p, *s, cs) || *p == '?' || *p == '[') && Reference(s, se, p, pe, cs)) return true;
      return false;
    }
    if (c == '[') {
      bool neg = p < pe && *p == '!';
      if (neg) p++;
      // While first holds, "]" is a member and not the end, so "[]]" matches "]".
      bool first = true, has = false, in = false;
      uint8_t start = 0;
      for (;;) {
        // An unclosed set fails even if a member already matched, as "[a" does against "a".
        if (p == pe) return false;
        if (*p == ']' && !first) {
          p++;
          break;
        }
        // A dash makes a range unless it comes first or just before "]". The start is left as it
        // was, so in "[a-c-e]" the second dash reads as a to e. Both bounds are compared as they
        // stand, so a reversed range holds nothing and case is not folded.
        if (*p == '-' && !first && has && p + 1 < pe && p[1] != ']') {
          if (*s >= start && *s <= p[1]) in = true;
          p += 2;
        } else {
          if (*s == *p) in = true;
          start = *p;
          has = true;
          p++;
        }
        first = false;
      }
      // Fails a plain set without a hit and a negated set with one.
      if (in == neg) return false;
      return Reference(s + 1, se, p, pe, cs);
    }
    if (!Same(c, *s, cs)) return false;
    s++;
  }
}

// The fixed seed gives the same pairs on every run. Patterns of at most 6 bytes and texts of at
// most 5 keep the recursion shallow.
TEST(WildcardTest, AgreesWithTheRecursiveReadingOfTheRules) {
  const char kPatternBytes[] = "abA*?[]!-";
  const char kTextBytes[] = "abB-]";
  std::mt19937 t_random(1234);
  for (int t_round = 0; t_round < 200000; t_round++) {
    std::string t_pattern, t_text;
    int t_pattern_length = static_cast<int>(t_random() % 7);
    int t_text_length = static_cast<int>(t_random() % 6);
    // The 9 leaves out the array's closing NUL, as the 5 below does for the text bytes.
    for (int i = 0; i < t_pattern_length; i++) t_pattern += kPatternBytes[t_random() % 9];
    for (int i = 0; i < t_text_length; i++) t_text += kTextBytes[t_random() % 5];
    bool t_case = (t_random() & 1) != 0;
    const uint8_t *t_s = reinterpret_cast<const uint8_t *>(t_text.data());
    const uint8_t *t_p = reinterpret_cast<const uint8_t *>(t_pattern.data());
    bool t_expected = Reference(t_s, t_s + t_text.size(), t_p, t_p + t_pattern.size(), t_case);
    // Stops at the first disagreement and prints the pair, so it can be added to the table above.
    ASSERT_EQ(Match(t_text, t_pattern, t_case), t_expected)
        << "pattern '" << t_pattern << "' text '" << t_text << "' case " << t_case;
  }
}

// Stars that the recursive reading would try in every combination, and a
// pattern far longer than any stack could recurse through.
TEST(WildcardTest, HostilePatternsFinish) {
  std::string t_text(20000, 'a');
  std::string t_stars;
  for (int i = 0; i < 20; i++) t_stars += "*a";
  EXPECT_FALSE(Match(t_text, t_stars + "*b", true));
  EXPECT_TRUE(Match(t_text, t_stars + "*", true));

  std::string t_sets;
  for (int i = 0; i < 20000; i++) t_sets += "[a]";
  EXPECT_TRUE(Match(t_text, t_sets, true));
  EXPECT_FALSE(Match(t_text + "b", t_sets, true));
}

}  // namespace
