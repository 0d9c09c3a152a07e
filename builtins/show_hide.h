// show and hide (objects, cards shown in turn, the message box, the menu
// bar, the taskbar, link underlining), lock and unlock (the per-event
// settings and the screen lock) and save (a stack to its file).
//
// Visual effects are not played in this build: an effect clause parses
// and the object shows or hides at once.
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_SHOW_HIDE_H
#define KY_BUILTINS_SHOW_HIDE_H

#include <cstdint>
#include <memory>

#include "core/screen_types.h"
#include "script/chunk.h"
#include "script/keyword_codes.h"
#include "script/statement.h"

class KyStack;

enum : uint16_t {
  kKyParseErrorHideBadEffect = 178,
  kKyParseErrorHideBadObject = 179,
  kKyParseErrorLockNoWord = 222,
  kKyParseErrorLockBadWord = 223,
  kKyParseErrorSaveBadObject = 355,
  kKyParseErrorSaveBadAs = 356,
  kKyParseErrorShowBadEffect = 379,
  kKyParseErrorShowBadAt = 380,
  kKyParseErrorShowBadObject = 381,
  kKyParseErrorUnlockBadEffect = 434,
  kKyParseErrorUnlockNoWord = 435,
  kKyParseErrorUnlockBadWord = 436,
  kKyParseErrorLockBadRect = 517,
  kKyParseErrorLockNoRect = 518,

  kKyErrorHideEffect = 245,
  kKyErrorHideObject = 246,
  kKyErrorSaveBadAs = 517,
  kKyErrorSaveObject = 519,
  kKyErrorSaveNotStack = 520,
  kKyErrorShowEffect = 543,
  kKyErrorShowLocation = 544,
  kKyErrorShowCardCount = 545,
  kKyErrorShowBadAt = 546,
  kKyErrorShowObject = 547,
  kKyErrorUnlockEffect = 613,
  kKyErrorSaveDisallowed = 679,
  kKyErrorLockBadRect = 754,
  kKyErrorLockNotRect = 755,
};

// The forms of show and hide (codes of the show words).
enum KyShowForm : uint32_t {
  kKyShowFormAllCards = 1,
  kKyShowFormObject = 2,
  kKyShowFormBackground = 3,
  kKyShowFormBreak = 4,
  kKyShowFormCards = 5,
  kKyShowFormGroups = 6,
  kKyShowFormMarkedCards = 7,
  kKyShowFormMenubar = 8,
  kKyShowFormMessageBox = 9,
  kKyShowFormPattern = 10,
  kKyShowFormPicture = 11,
  kKyShowFormTaskbar = 12,
  kKyShowFormTitlebar = 13,
  kKyShowFormWindow = 14,
};

// The forms of lock and unlock (codes of the lock words; 9 is "screen for
// visual effect").
enum KyLockForm : uint32_t {
  kKyLockFormColormap = 1,
  kKyLockFormCursor = 2,
  kKyLockFormErrorDialogs = 3,
  kKyLockFormMenus = 4,
  kKyLockFormMessages = 5,
  kKyLockFormMoves = 6,
  kKyLockFormRecent = 7,
  kKyLockFormScreen = 8,
  kKyLockFormScreenForEffect = 9,
};

// The area "lock screen for visual effect" kept a snapshot of, in the
// default stack's card coordinates.
extern KyRectangle Kyeffectrect;

// show (show word ... | object) ["at" point] [card word] [effect].
class KyShow : public KyStatement {
 public:
  KyShow() : m_form(kKyShowFormObject), m_card_picture(false), m_effect(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getform() const { return m_form; }

 private:
  KyExecStatus execobject(KyEvalContext &x_context);
  uint32_t m_form;
  bool m_card_picture;
  bool m_effect;
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_at;
};

// hide (show word ... | object) [effect].
class KyHide : public KyStatement {
 public:
  KyHide() : m_form(kKyShowFormObject), m_card_picture(false), m_effect(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getform() const { return m_form; }

 private:
  uint32_t m_form;
  bool m_card_picture;
  bool m_effect;
  std::unique_ptr<KyChunk> m_object;
};

// lock lock-word [lock-word] | lock screen for visual effect [in rect r].
class KyLock : public KyStatement {
 public:
  KyLock() : m_form(0) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getform() const { return m_form; }

 private:
  uint32_t m_form;
  std::unique_ptr<KyExpression> m_rect;
};

// unlock lock-word [lock-word] | unlock screen [effect].
class KyUnlock : public KyStatement {
 public:
  KyUnlock() : m_form(0), m_effect(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getform() const { return m_form; }

 private:
  uint32_t m_form;
  bool m_effect;
};

// save object ["as" path].
class KySave : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_as;
};

// The stack's save as a script asks for it: "saveStackRequest" goes to its
// current card, and unless a handler takes it the main stack is written
// to the path (empty or null: its own file). Failures are in the result.
void KyStackSaveAs(KyStack *p_stack, const char *p_path);

void KyShowHideRegisterStatements();

#endif
