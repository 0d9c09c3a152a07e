/*
 * Parses the source clauses of a snapshot into unevaluated expressions, then evaluates them at run
 * time and draws either one object or an area of the screen. parse has to run before take: a
 * clause the script left out stays a null pointer, and take reads the null as a default. Whether
 * m_object is set picks the path, since an object draws itself and otherwise the screen is asked
 * for the picture. parse reports a bad clause through its status, while take adds an error under a
 * code its caller supplies.
 */
#include "builtins/snapshot_source.h"

#include "builtins/io_commands.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "objects/object.h"
#include "script/cursor.h"
#include "script/expression.h"

namespace {

// These words are tried before an object is parsed, so "stack" after "from" or "of" is followed by
// a window id and not by an object reference.
const char *const kWindowWords[] = {"window", "stack", "wd", "project", "proj"};

bool SkipWindowWord(KyScriptCursor &p_cursor) {
  for (const char *t_word : kWindowWords)
    if (KySnapshotSkipWord(p_cursor, t_word)) return true;
  return false;
}

}  // namespace

bool KySnapshotSkipWord(KyScriptCursor &p_cursor, const char *p_word) {
  return KyIoSkipWord(p_cursor, p_word) == kKyParseStatusNormal;
}

KyParseStatus KySnapshotSource::parse(KyScriptCursor &p_cursor, bool p_with_follows) {
  if (KySnapshotSkipWord(p_cursor, "from")) {
    bool t_window = false;
    if (KySnapshotSkipWord(p_cursor, "rect") || KySnapshotSkipWord(p_cursor, "rectangle")) {
      if (KyIoParseExpression(p_cursor, m_rect) != kKyParseStatusNormal) return kKyParseStatusError;
      // Without "of" the rectangle stands alone: m_object and m_window stay null and take reads
      // that area of the screen.
      if (KySnapshotSkipWord(p_cursor, "of")) {
        t_window = SkipWindowWord(p_cursor);
        if (!t_window && parseobject(p_cursor, p_with_follows) != kKyParseStatusNormal) return kKyParseStatusError;
      }
    } else {
      t_window = SkipWindowWord(p_cursor);
      if (!t_window && parseobject(p_cursor, p_with_follows) != kKyParseStatusNormal) return kKyParseStatusError;
    }
    if (t_window) {
      if (KyIoParseExpression(p_cursor, m_window) != kKyParseStatusNormal) return kKyParseStatusError;
      // The result is dropped because the word is optional: "window 5 display d" and "window 5 of
      // display d" parse alike.
      KySnapshotSkipWord(p_cursor, "of");
      if (KySnapshotSkipWord(p_cursor, "display") &&
          KyIoParseExpression(p_cursor, m_display) != kKyParseStatusNormal)
        return kKyParseStatusError;
    }
  }
  if (KySnapshotSkipWord(p_cursor, "at")) {
    if (!KySnapshotSkipWord(p_cursor, "size") || KyIoParseExpression(p_cursor, m_size) != kKyParseStatusNormal)
      return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// The object whose snapshot is taken, and its effects clause.
KyParseStatus KySnapshotSource::parseobject(KyScriptCursor &p_cursor, bool p_with_follows) {
  // Parsed in a local and moved to m_object on success, so hasobject() stays false after a failed
  // parse.
  std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
  if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal) return kKyParseStatusError;
  m_object = std::move(t_object);
  bool t_with = KySnapshotSkipWord(p_cursor, "with");
  if (!t_with && !KySnapshotSkipWord(p_cursor, "without")) return kKyParseStatusNormal;
  if (KySnapshotSkipWord(p_cursor, "effects")) {
    m_with_effects = t_with;
    return kKyParseStatusNormal;
  }
  // The "with" is already read at this point, so a caller that passes p_with_follows continues
  // with the token after it. "without" followed by anything but "effects" is an error for both
  // callers.
  return t_with && p_with_follows ? kKyParseStatusNormal : kKyParseStatusError;
}

KyExecStatus KySnapshotSource::take(KyEvalContext &x_context, const KySnapshotErrors &p_errors, uint16_t p_line,
                                    uint16_t p_column, KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  auto t_fail = [&](uint16_t p_code) {
    KyExecErrorAdd(p_code, p_line, p_column);
    return kKyExecStatusError;
  };
  // No rectangle: left and top 0x8000, no size.
  KyRectangle t_rect = {-32768, -32768, 0, 0};
  if (m_rect != nullptr) {
    int16_t t_left, t_top, t_right, t_bottom;
    // x_context serves as scratch for one clause after another, so the value of a clause is copied
    // into a local before the next is evaluated.
    if (!KyIoEvalText(m_rect.get(), x_context) ||
        !KyRectangleParse(x_context.getstring(), t_left, t_top, t_right, t_bottom))
      return t_fail(p_errors.bad_value);
    // A reversed rectangle is clamped to no size instead of wrapping: 10,10,5,20 gives width 0 and
    // height 10. The widest case, -32768 to 32767, is 65535 and still fits the unsigned field.
    int32_t t_width = t_right - t_left, t_height = t_bottom - t_top;
    t_rect = KyRectangle{t_left, t_top, static_cast<uint16_t>(t_width > 0 ? t_width : 0),
                         static_cast<uint16_t>(t_height > 0 ? t_height : 0)};
  }
  KyWindowRecord t_window = {kKyWindowKindWindow, 0};
  if (m_window != nullptr) {
    uint32_t t_id;
    if (!KyIoEvalText(m_window.get(), x_context) || !KyNumberParseUInt32(x_context.getstring(), t_id))
      return t_fail(p_errors.bad_value);
    t_window.handle = t_id;
  }
  KyEvalContext t_display;
  if (m_display != nullptr && !KyIoEvalText(m_display.get(), t_display)) return t_fail(p_errors.bad_value);
  KyPoint t_size = {0, 0};
  if (m_size != nullptr &&
      (!KyIoEvalText(m_size.get(), x_context) || !KyNumberParsePair(x_context.getstring(), t_size.x, t_size.y)))
    return t_fail(p_errors.bad_size);
  const KyPoint *t_size_given = m_size != nullptr ? &t_size : nullptr;

  if (m_object != nullptr) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (m_object->getobject(x_context, t_object, t_part, true) == 0) return t_fail(p_errors.bad_value);
    // The object gets a null rectangle when the script gave none; the 0x8000 marker values are
    // passed to the screen alone.
    r_bitmap = t_object->snapshot(m_rect != nullptr ? &t_rect : nullptr, t_size_given, 1.0f, m_with_effects);
    return r_bitmap != nullptr ? kKyExecStatusNormal : t_fail(p_errors.no_object_snapshot);
  }
  // The display is evaluated for its errors; the screen has one
  // connection and takes no display name.
  if (Kyscreen != nullptr)
    r_bitmap = Kyscreen->snapshot(t_rect, m_window != nullptr ? &t_window : nullptr, nullptr, t_size_given);
  // With a zero code the status is normal although r_bitmap is null, so a caller has to test the
  // bitmap too. A null Kyscreen ends here as well.
  if (r_bitmap == nullptr && p_errors.no_screen_snapshot != 0) return t_fail(p_errors.no_screen_snapshot);
  return kKyExecStatusNormal;
}
