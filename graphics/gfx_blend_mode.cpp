/*
 * Resolves a blend mode number to either a Cairo operator or an ink transfer mode that runs one
 * combiner per pixel. Initialization walks the constant operator list and builds a table holding
 * both the entries and the ink objects they point to; lookups then only read it. A null lookup,
 * whether from an absent entry, a number out of range or a table not built, means source over to
 * the caller. Pointers from a lookup last until the table is finalized.
 */
#include "graphics/gfx_blend_mode.h"

#include <cairo.h>

#include "core/assert.h"
#include "core/memory.h"
#include "graphics/blend_combiners.h"
#include "graphics/gfx_pixels.h"

namespace {

// -1: an ink transfer mode made with the mode; -2: no entry.
constexpr int32_t kInk = -1;
// Cairo's operator values start at 0, so neither negative marker can be mistaken for one.
constexpr int32_t kNone = -2;

// Indexed by mode. If the count grows without a new value here, the gap is filled with 0, which is
// CAIRO_OPERATOR_CLEAR and not kNone.
constexpr int32_t kModeOperators[kKyGfxBlendModeCount] = {
    kInk,                          // 0 clear
    CAIRO_OPERATOR_OVER,           // 1
    CAIRO_OPERATOR_OVER,           // 2 source over
    kInk,                          // 3 source in
    kInk,                          // 4 source out
    CAIRO_OPERATOR_ATOP,           // 5
    CAIRO_OPERATOR_DEST_OVER,      // 6
    kInk,                          // 7 destination in
    CAIRO_OPERATOR_DEST_OUT,       // 8
    kInk,                          // 9 destination atop
    CAIRO_OPERATOR_XOR,            // 10
    kNone,                         // 11
    CAIRO_OPERATOR_ADD,            // 12 plus
    kInk,                          // 13 multiply, the runtime's own
    CAIRO_OPERATOR_SCREEN,         // 14
    CAIRO_OPERATOR_OVERLAY,        // 15
    CAIRO_OPERATOR_DARKEN,         // 16
    CAIRO_OPERATOR_LIGHTEN,        // 17
    CAIRO_OPERATOR_COLOR_DODGE,    // 18
    CAIRO_OPERATOR_COLOR_BURN,     // 19
    CAIRO_OPERATOR_SOFT_LIGHT,     // 20
    CAIRO_OPERATOR_HARD_LIGHT,     // 21
    CAIRO_OPERATOR_DIFFERENCE,     // 22
    CAIRO_OPERATOR_EXCLUSION,      // 23
    kNone, kNone, kNone, kNone,    // 24-27
    kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk,  // 28-40
    kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk, kInk,  // 41-53
};

struct Table {
  KyGfxXfermode entries[kKyGfxBlendModeCount];
  // An entry may be read only where its flag is true.
  bool present[kKyGfxBlendModeCount];
  // The ink entries' transfer modes, which the entries borrow.
  std::unique_ptr<KyGfxInkXfermode> inks[kKyGfxBlendModeCount];
};

Table *s_table = nullptr;

}  // namespace

// Also maps modes the table gives to Cairo, such as 14 to 38, for an ink transfer mode constructed
// directly with one.
uint32_t KyGfxInkXfermodeCombinerForMode(KyGfxBlendMode p_mode) {
  switch (p_mode) {
    case 0: return 24;
    case 3: return 29;
    case 4: return 31;
    case 5: return 33;
    case 6: return 28;
    case 7: return 30;
    case 8: return 32;
    case 9: return 34;
    case 10: return 35;
    case 12: return 36;
    case 13: return 37;
    case 14: return 38;
    case 15: return 39;
    case 16: return 40;
    case 17: return 41;
    case 18: return 42;
    case 19: return 43;
    case 20: return 45;
    case 21: return 44;
    case 22: return 46;
    case 23: return 47;
    case 52: return 25;
    case 53: return 26;
    default: break;
  }
  // The legacy inks run in step with the combiners: mode 28 is entry 0 and mode 51 is entry 23.
  if (p_mode >= 28 && p_mode <= 51) return static_cast<uint32_t>(p_mode - 28);
  // Modes 1 and 2, the gaps and numbers out of range end here, at source over, so the index always
  // lies inside the combiner table.
  return 27;
}

KyGfxInkXfermode::KyGfxInkXfermode(KyGfxBlendMode p_mode) : m_combiner(KyGfxInkXfermodeCombinerForMode(p_mode)) {}

bool KyGfxInkXfermode::isusable() const { return Kyblendcombiners[m_combiner] != nullptr; }

uint32_t KyGfxInkXfermode::apply(uint32_t p_source, uint32_t p_destination) const {
  KY_ASSERT(isusable());
  // The combiner takes the destination first, the opposite of this method's own order.
  return Kyblendcombiners[m_combiner](p_destination, p_source);
}

void KyGfxInkXfermode::applyspan(uint32_t *x_destination, const uint32_t *p_source, const uint8_t *p_coverage,
                                 uint32_t p_count) const {
  KY_ASSERT(isusable());
  KyBlendCombiner t_combiner = Kyblendcombiners[m_combiner];
  for (uint32_t i = 0; i < p_count; i++) {
    uint32_t t_coverage = p_coverage[i];
    // Coverage, not source alpha, confines the drawing to the shape: the clear combiner returns 0
    // even for a transparent source.
    if (t_coverage == 0) continue;
    uint32_t t_result = t_combiner(x_destination[i], p_source[i]);
    // Full coverage stores the result as it is; partial coverage mixes it with the old pixel,
    // which is still unchanged when it is read here.
    x_destination[i] = t_coverage == 255 ? t_result : KyGfxPixelLerp(x_destination[i], t_result, t_coverage);
  }
}

void KyGfxBlendModeTableInitialize() {
  // A repeated call keeps the existing table, so entries already handed out stay valid.
  if (s_table != nullptr) return;
  std::unique_ptr<Table> t_table = KyMakeOwned<Table>();
  if (t_table == nullptr) return;
  for (KyGfxBlendMode t_mode = 0; t_mode < kKyGfxBlendModeCount; t_mode++) {
    KyGfxXfermode &t_entry = t_table->entries[t_mode];
    // Cleared first, so that either continue below leaves the mode absent.
    t_table->present[t_mode] = false;
    if (kModeOperators[t_mode] == kNone) continue;
    if (kModeOperators[t_mode] == kInk) {
      t_table->inks[t_mode] = KyMakeOwned<KyGfxInkXfermode>(t_mode);
      if (t_table->inks[t_mode] == nullptr) continue;  // that entry stays empty
      // The entry borrows the ink object, which the same table owns; the operator beside it is
      // only a filler.
      t_entry = {true, CAIRO_OPERATOR_OVER, t_table->inks[t_mode].get()};
    } else {
      t_entry = {false, kModeOperators[t_mode], nullptr};
    }
    t_table->present[t_mode] = true;
  }
  // Published only once filled. If the table could not be allocated, the pointer stays null and
  // each lookup answers null.
  s_table = t_table.release();
}

void KyGfxBlendModeTableFinalize() {
  if (s_table == nullptr) return;
  // The table is the module's, from initialize to finalize.
  delete s_table;
  // Makes later lookups answer null and lets the table be built again.
  s_table = nullptr;
}

const KyGfxXfermode *KyGfxBlendModeToXfermode(KyGfxBlendMode p_mode) {
  // The range tests must come before the flag is indexed; the mode is signed, so negatives are
  // tested too.
  if (s_table == nullptr || p_mode < 0 || p_mode >= kKyGfxBlendModeCount || !s_table->present[p_mode]) return nullptr;
  return &s_table->entries[p_mode];
}
