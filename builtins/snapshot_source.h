// KySnapshotSource: the snapshot clauses import and export share, and the
// snapshot they name:
//   [from rect | rectangle *rect* [of]] window | stack | wd | project | proj
//     *window id* [of] [display *display*]
//   [from [rect | rectangle *rect* of] *object* [with | without effects]]
//   [at size *width,height*]
// An object is drawn through its own snapshot (scale 1); anything else is
// taken from the screen. The two commands differ only in the error codes
// of a bad value and of a snapshot that gives nothing.
#ifndef KY_BUILTINS_SNAPSHOT_SOURCE_H
#define KY_BUILTINS_SNAPSHOT_SOURCE_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/statement.h"

struct KyBitmap;
class KyExpression;

struct KySnapshotErrors {
  uint16_t bad_value;    // rectangle, window id, display, object
  uint16_t bad_size;     // the size is not two integers
  uint16_t no_object_snapshot;
  uint16_t no_screen_snapshot;  // 0: nothing taken is no error
};

class KySnapshotSource {
 public:
  // After the format word; stops before what follows the clauses. A
  // "with" after the object that does not name effects ends the clauses
  // when p_with_follows (export's metadata clause).
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_with_follows);
  bool hasobject() const { return m_object != nullptr; }
  // The snapshot, premultiplied; null with a normal status when the screen
  // gave nothing and that is no error.
  KyExecStatus take(KyEvalContext &x_context, const KySnapshotErrors &p_errors, uint16_t p_line, uint16_t p_column,
                    KyBitmap *&r_bitmap);

 private:
  KyParseStatus parseobject(KyScriptCursor &p_cursor, bool p_with_follows);

  std::unique_ptr<KyExpression> m_rect;
  std::unique_ptr<KyExpression> m_window;
  std::unique_ptr<KyExpression> m_display;
  std::unique_ptr<KyExpression> m_size;
  // The snapshot's object, or null for the screen.
  std::unique_ptr<KyChunk> m_object;
  bool m_with_effects = true;
};

// The next token, when it is exactly the word, is read.
bool KySnapshotSkipWord(KyScriptCursor &p_cursor, const char *p_word);

#endif
