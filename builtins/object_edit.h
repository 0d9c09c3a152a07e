// The object editing commands: the object forms of create (with
// builtins/folder_commands.h), clone, group, ungroup, place, relayer,
// disable, enable, hilite, unhilite (dehilite), define, undefine, undo, redo
// and revert. The object forms of delete are KyClear's
// (builtins/file_commands.h), select is builtins/clipboard.h's and grab
// builtins/input_simulation.h's.
//
//   ("create" | "new") ["invisible"] type [name] ["in" group]
//   ("create" | "new") ["invisible"] "stack" [name] [("in" | "with") group-or-stack]
//   ("create" | "new") "script" "only" "stack" [name]
//   "clone" ["invisible"] object ["as" name]
//   "group" [object list]              "ungroup" [object]
//   "place" group {preposition} card
//   "relayer" control [("before" | "after") | "to" ("front" | "back") "of"]
//             ("layer" n | "owner" | object)
//   ("disable" | "enable" | "hilite" | "unhilite") object list
//   ("define" | "undefine") name ["of" | "on"] object
//   "undo"   "redo"   "revert"
//
// Created and cloned objects leave their long id in "it". Main thread only.
#ifndef KY_BUILTINS_OBJECT_EDIT_H
#define KY_BUILTINS_OBJECT_EDIT_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/statement.h"
#include "script/variable_expression.h"

class KyObject;
class KyControl;
class KyStack;

// Parse errors.
enum : uint16_t {
  kKyParseErrorCloneBadObject = 48,
  kKyParseErrorCloneBadName = 49,
  kKyParseErrorCreateBadContainer = 65,
  kKyParseErrorCreateBadType = 67,
  kKyParseErrorDefineBadObject = 75,
  kKyParseErrorDefineBadName = 76,
  kKyParseErrorDisableBadObject = 79,
  kKyParseErrorPlaceBadGroup = 272,
  kKyParseErrorPlaceBadCard = 273,
  kKyParseErrorRelayerBadControl = 519,
  kKyParseErrorRelayerBadRelation = 520,
  kKyParseErrorRelayerBadTarget = 521,
};

// Execution errors.
enum : uint16_t {
  kKyErrorCloneBadName = 103,
  kKyErrorCloneNoCopy = 104,
  kKyErrorCloneCantModify = 105,
  kKyErrorCloneBadObject = 106,
  kKyErrorCreateBadContainer = 131,
  kKyErrorCreateCantModify = 134,
  kKyErrorGroupBadObject = 238,
  kKyErrorPlaceAlreadyShown = 386,
  kKyErrorPlaceBadGroup = 387,
  kKyErrorPlaceBadCard = 388,
  kKyErrorPlaceNotGroup = 389,
  kKyErrorPlaceNotCard = 390,
  kKyErrorRevertHome = 512,
  kKyErrorUngroupBadObject = 606,
  kKyErrorUngroupNotGroup = 607,
  kKyErrorGroupNotOnCard = 796,
  kKyErrorRelayerBadTargetType = 767,
  kKyErrorRelayerNoTarget = 768,
  kKyErrorRelayerBadControl = 769,
  kKyErrorRelayerNotControl = 770,
  kKyErrorRelayerOtherCard = 771,
  kKyErrorRelayerLayerNotNumber = 772,
  kKyErrorRelayerBadLayer = 773,
  kKyErrorRelayerTargetNotControl = 774,
  kKyErrorRelayerIntoItself = 775,
  kKyErrorRelayerMoveFailed = 776,
};

// How far a cloned control moves right and down.
constexpr int16_t Kycloneoffset = 32;

class KyClone : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyExecStatus fail(uint16_t p_code, KyStack *p_default);
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_name;
  std::unique_ptr<KyVariableExpression> m_it;
  bool m_visible = true;
};

class KyGroupCmd : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_objects;
};

class KyUngroup : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
};

class KyPlace : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_group;
  std::unique_ptr<KyChunk> m_card;
};

class KyRelayer : public KyStatement {
 public:
  enum Relation : uint8_t { kNone = 0, kBefore = 1, kAfter = 2, kToFront = 3, kToBack = 4 };
  enum TargetKind : uint8_t { kLayer = 1, kObject = 2, kOwner = 3 };

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyExecStatus fail(uint16_t p_code);
  std::unique_ptr<KyChunk> m_control;
  std::unique_ptr<KyExpression> m_layer;
  std::unique_ptr<KyChunk> m_target;
  Relation m_relation = kNone;
  TargetKind m_kind = kObject;
};

// disable, enable, hilite, unhilite and dehilite.
class KyDisable : public KyStatement {
 public:
  KyDisable(KyPropertyCode p_which, bool p_value) : m_which(p_which), m_value(p_value) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_objects;
  KyPropertyCode m_which;
  bool m_value;
};

// define and undefine: parsed, and nothing to do.
class KyDefine : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
};

class KyUndo : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyRedo : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyRevert : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

// Shared by the object editing files (builtins/object_edit_templates.cpp).
// The long id of the object into "it" (nothing without "it").
void KyObjectEditPutLongId(KyVariableExpression *p_it, KyObject *p_object);
// Whether the object is a group or a control (types 47 to 58).
bool KyObjectEditIsControl(KyObject *p_object);
// Whether the cursor's token is the word, caselessly.
bool KyObjectEditTokenIs(KyScriptCursor &p_cursor, const char *p_word);
// A new or copied stack joins the dispatcher's main stacks, owned by the
// home stack.
void KyObjectEditAddMainStack(KyStack *p_stack);

// The control templates of the classes built so far: button, field and
// scrollbar (engine start-up and tests); destroyed again, with the groups
// kept by ungroup, at shutdown.
void KyObjectEditMakeTemplates();
void KyObjectEditDestroyTemplates();
// Replaces one of the control templates (one of the Kytemplate* globals)
// with a new one of default settings; false, the old one kept, when none
// can be made.
bool KyObjectEditRemakeTemplate(KyControl *&x_template);

void KyObjectEditRegisterStatements();

#endif
