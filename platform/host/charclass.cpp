/*
 * Works out the class, lower and upper tables for the 256 byte values at compile time from small
 * range predicates, then fills the global arrays that the inline tests read. The two case tables
 * are constant, while the class table can change as the program runs: one function moves a single
 * byte in or out of the space class and another restores the compiled values. Such a change is
 * seen by every later class test.
 */
#include "platform/host/charclass.h"

#include <cstring>

namespace {

// Windows-1252 letters with case: the ASCII letters, the five of 0x80-0x9F
// (S and Z with caron, OE, Y with diaeresis) and Latin-1's 0xC0-0xFE less
// the multiplication and division signs.
constexpr bool IsUpper(int c) {
  return (c >= 'A' && c <= 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
         (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
constexpr bool IsLower(int c) {
  // 0x83, 0xB5 and 0xDF count as lower case, yet ToUpper returns them unchanged because the code
  // page has no single capital for them.
  return (c >= 'a' && c <= 'z') || c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E ||
         c == 0xB5 || c == 0xDF || (c >= 0xE0 && c <= 0xFF && c != 0xF7);
}
constexpr int ToLower(int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c == 0x8A || c == 0x8C || c == 0x8E) return c + 0x10;
  // This pair does not fit the fixed offsets: 0x9F maps to 0xFF and back, which is why the last
  // range in ToUpper ends at 0xFE.
  if (c == 0x9F) return 0xFF;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}
constexpr int ToUpper(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c == 0x9A || c == 0x9C || c == 0x9E) return c - 0x10;
  if (c == 0xFF) return 0x9F;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}
// Bytes Windows-1252 leaves unassigned, and the C0 and C1 controls.
constexpr bool IsControl(int c) {
  return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}
constexpr bool IsSpace(int c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0; }

constexpr uint8_t ClassOf(int c) {
  uint8_t k = 0;
  if (IsUpper(c)) k |= kKyCharUpper | kKyCharAlpha;
  if (IsLower(c)) k |= kKyCharLower | kKyCharAlpha;
  if (c == 0xAA || c == 0xBA) k |= kKyCharAlpha;
  if (c >= '0' && c <= '9') k |= kKyCharDigit | kKyCharHexDigit;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= kKyCharHexDigit;
  if (IsSpace(c)) k |= kKyCharSpace;
  if (IsControl(c)) k |= kKyCharControl;
  // Punctuation is whatever is left over, so no byte ends up without a class.
  if (!(k & (kKyCharAlpha | kKyCharDigit | kKyCharSpace | kKyCharControl))) k |= kKyCharPunct;
  return k;
}

struct Tables {
  uint8_t classes[256];
  uint8_t lower[256];
  uint8_t upper[256];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int c = 0; c < 256; c++) {
    t.classes[c] = ClassOf(c);
    t.lower[c] = static_cast<uint8_t>(ToLower(c));
    t.upper[c] = static_cast<uint8_t>(ToUpper(c));
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint8_t Kynativecharclasses[256] = {
#define KY_ROW(i) kTables.classes[i]
#define KY_R8(i) KY_ROW(i), KY_ROW(i + 1), KY_ROW(i + 2), KY_ROW(i + 3), KY_ROW(i + 4), KY_ROW(i + 5), KY_ROW(i + 6), KY_ROW(i + 7)
#define KY_R64(i) KY_R8(i), KY_R8(i + 8), KY_R8(i + 16), KY_R8(i + 24), KY_R8(i + 32), KY_R8(i + 40), KY_R8(i + 48), KY_R8(i + 56)
    KY_R64(0), KY_R64(64), KY_R64(128), KY_R64(192)
#undef KY_ROW
};
// The row macros expand KY_ROW where they are used, so redefining it is enough to fill this array
// from another table.
#define KY_ROW(i) kTables.lower[i]
const uint8_t Kynativecharlower[256] = {KY_R64(0), KY_R64(64), KY_R64(128), KY_R64(192)};
#undef KY_ROW
#define KY_ROW(i) kTables.upper[i]
const uint8_t Kynativecharupper[256] = {KY_R64(0), KY_R64(64), KY_R64(128), KY_R64(192)};
#undef KY_ROW
#undef KY_R8
#undef KY_R64

void KyCharClassReset() {
  std::memcpy(Kynativecharclasses, kTables.classes, sizeof Kynativecharclasses);
}

void KyCharClassSetSpace(uint8_t c, bool space) {
  if (space) {
    Kynativecharclasses[c] = static_cast<uint8_t>((Kynativecharclasses[c] | kKyCharSpace) & ~kKyCharPunct);
  } else {
    Kynativecharclasses[c] = static_cast<uint8_t>(Kynativecharclasses[c] & ~kKyCharSpace);
    // Without its space bit 0xA0 has no class left and becomes punctuation, whereas a tab is still
    // a control.
    if (!(Kynativecharclasses[c] & (kKyCharAlpha | kKyCharDigit | kKyCharControl))) Kynativecharclasses[c] |= kKyCharPunct;
  }
}
