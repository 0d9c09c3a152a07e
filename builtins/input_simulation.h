// Scripted input and motion: click and drag replay the mouse at points of
// the default stack, type replays keys, focus moves the keyboard focus,
// move animates an object along a path, grab makes a pressed control
// follow the mouse, beep sounds the beep.
//
// Simulated input takes the entries real input takes: click the
// dispatcher's mouse entries (as the window procedure calls them), drag and
// type the default stack's own mouse and key operations, so every handler
// the user's actions would reach runs for scripted ones too. While one
// runs, the modifier and button states are the command's and are put back
// afterwards. Every wait is paced by the engine clock and does not run
// handlers (move's alone may, unless "without messages").
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_INPUT_SIMULATION_H
#define KY_BUILTINS_INPUT_SIMULATION_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/screen_types.h"
#include "script/chunk.h"
#include "script/keyword_codes.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorClickBadButton = 45,
  kKyParseErrorClickBadPoint = 46,
  kKyParseErrorClickNoAt = 47,
  kKyParseErrorDragBadButton = 86,
  kKyParseErrorDragBadEnd = 87,
  kKyParseErrorDragBadStart = 88,
  kKyParseErrorDragNoFrom = 89,
  kKyParseErrorDragNoTo = 90,
  kKyParseErrorFocusBadObject = 136,
  kKyParseErrorGrabBadObject = 162,
  kKyParseErrorMoveBadObject = 247,
  kKyParseErrorMoveBadDestination = 248,
  kKyParseErrorMoveBadFrom = 249,
  kKyParseErrorMoveBadWithout = 250,
  kKyParseErrorMoveNoTo = 251,
  kKyParseErrorTypeBadText = 429,

  kKyErrorBeepCount = 44,
  kKyErrorClickAborted = 98,
  kKyErrorClickButton = 99,
  kKyErrorClickBadPoint = 100,
  kKyErrorClickNotPoint = 101,
  kKyErrorClickNoStack = 102,
  kKyErrorDragAborted = 171,
  kKyErrorDragButton = 172,
  kKyErrorDragBadEnd = 173,
  kKyErrorDragEndNotPoint = 174,
  kKyErrorDragBadStart = 175,
  kKyErrorDragStartNotPoint = 176,
  kKyErrorFocusBadObject = 213,
  kKyErrorGrabBadObject = 232,
  kKyErrorMoveAborted = 324,
  kKyErrorMoveObject = 325,
  kKyErrorMoveDestination = 326,
  kKyErrorMoveBadDuration = 327,
  kKyErrorMoveDurationNotNumber = 328,
  kKyErrorMoveNotPoints = 329,
  kKyErrorMoveBadFrom = 330,
  kKyErrorMoveFromNotPoint = 331,
  kKyErrorTypeAborted = 604,
  kKyErrorTypeBadText = 605,
  kKyErrorBeepAborted = 624,
};

// Seconds the mouse button stays down in a scripted click.
constexpr double kKyClickHoldSeconds = 0.2;
// Seconds between two beeps of one beep command.
constexpr double kKyBeepGapSeconds = 0.5;

// click ["with"] ["button" n] "at" point ["with" modifier keys].
class KyClick : public KyStatement {
 public:
  KyClick() : m_modifiers(0), m_button_number(1) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_button;
  std::unique_ptr<KyExpression> m_point;
  uint16_t m_modifiers;
  uint16_t m_button_number;
};

// drag ["with"] ["button" n] "from" point "to" point ["with" modifier keys].
class KyDrag : public KyStatement {
 public:
  KyDrag() : m_modifiers(0), m_button_number(1) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_button;
  std::unique_ptr<KyExpression> m_start;
  std::unique_ptr<KyExpression> m_end;
  uint16_t m_modifiers;
  uint16_t m_button_number;
};

// type text ["with" modifier keys].
class KyType : public KyStatement {
 public:
  KyType() : m_modifiers(0) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_text;
  uint16_t m_modifiers;
};

// focus ["on"] ("nothing" | object).
class KyFocus : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
};

// move object ["from" point] ("to" | "rel" | "relative") points
// ["in" duration [unit]] ["without" ("messages" | "waiting")].
class KyMove : public KyStatement {
 public:
  KyMove() : m_unit(kKyFunctionTick), m_relative(false), m_messages(true), m_waiting(true) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  // The path into r_points (core memory), r_count 0 for none.
  bool evalpath(KyEvalContext &x_context, KyObject *p_object, KyOwnedBlock<KyPoint> &r_points, uint32_t &r_count);
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_from;
  std::unique_ptr<KyExpression> m_to;
  std::unique_ptr<KyExpression> m_duration;
  KyFunctionCode m_unit;
  bool m_relative;
  bool m_messages;
  bool m_waiting;
};

// beep [count].
class KyBeep : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_count;
};

// grab object.
class KyGrab : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_objects;
};

void KyInputSimulationRegisterStatements();

#endif
