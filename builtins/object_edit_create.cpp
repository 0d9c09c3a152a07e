// The object forms of create: stacks, script-only stacks, cards and the
// controls, each a copy of its template.
#include "builtins/folder_commands.h"
#include "builtins/object_edit.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/string_slice.h"
#include "objects/card.h"
#include "objects/chunk_object_resolver.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/cursor.h"
#include "script/keywords.h"

namespace {

// The flags word of a menu of the menu bar: rectangle style, opaque, threeD,
// visible, traversalOn, showName, showHilite and armBorder.
constexpr uint32_t kMenuButtonFlags = 0x20142947;

// Decides at parse time which chunk words create accepts. A word that passes can still fail at
// exec, when its template is null.
bool IsObjectWord(uint16_t p_type) {
  switch (p_type) {
    case kKyChunkTypeStack:
    case kKyChunkTypeBackground:
    case kKyChunkTypeCard:
    case kKyChunkTypeGroup:
    case kKyChunkTypeButton:
    case kKyChunkTypeMenu:
    case kKyChunkTypeScrollbar:
    case kKyChunkTypePlayer:
    case kKyChunkTypeImage:
    case kKyChunkTypeGraphic:
    case kKyChunkTypeEps:
    case kKyChunkTypeField:
      return true;
    default:
      return false;
  }
}

// background shares the group template and menu the button template. Stack and card have no case
// because execobject and execcontrol deal with them earlier. Null comes from an unlisted type or
// from a template global that is not set.
KyControl *TemplateOf(KyChunkType p_type) {
  switch (p_type) {
    case kKyChunkTypeBackground:
    case kKyChunkTypeGroup:
      return Kytemplategroup;
    case kKyChunkTypeButton:
    case kKyChunkTypeMenu:
      return Kytemplatebutton;
    case kKyChunkTypeScrollbar:
      return Kytemplatescrollbar;
    case kKyChunkTypePlayer:
      return Kytemplateplayer;
    case kKyChunkTypeImage:
      return Kytemplateimage;
    case kKyChunkTypeGraphic:
      return Kytemplategraphic;
    case kKyChunkTypeEps:
      return Kytemplateeps;
    case kKyChunkTypeField:
      return Kytemplatefield;
    default:
      return nullptr;
  }
}

KyExecStatus Fail(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  KyExecErrorAdd(p_code, p_line, p_column);
  return kKyExecStatusError;
}

// The container chunk's object, or null (then an error is due).
KyObject *Resolve(KyChunk *p_chunk, KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (p_chunk->getobject(x_context, t_object, t_part, true) == 0) return nullptr;
  return t_object;
}

// The name is held just for the length of the message. If it cannot be made, the message is
// skipped and the creation goes on, and what the message returns is ignored.
void SendNewStack(KyStack *p_stack) {
  KyName *t_name = nullptr;
  if (!KyNameCreateWithCString("newStack", t_name)) return;
  p_stack->message(t_name, nullptr, true, false, false);
  KyNameRelease(t_name);
}

// For stacks that have already joined the main stacks: the dispatcher has to take part in removing
// them, and a plain delete is left for when there is none.
void DestroyStack(KyStack *p_stack) {
  if (Kydispatcher != nullptr)
    Kydispatcher->destroystack(p_stack, true);
  else
    delete p_stack;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parse

KyParseStatus KyCreate::parseobject(KyScriptCursor &p_cursor, const KyKeywordEntry *p_entry) {
  // Reads what follows the keyword in p_entry: the type, an optional name, then an optional
  // container. An entry that is neither a chunk word nor "script" passes both branches and leaves
  // m_type as it was.
  if (p_entry->type == kKyTokenTypeChunk) {
    if (!IsObjectWord(p_entry->which)) {
      KyParseErrorAdd(kKyParseErrorCreateBadType, p_cursor);
      return kKyParseStatusError;
    }
    m_type = static_cast<KyChunkType>(p_entry->which);
    if (parseitvariable(p_cursor, m_it) != kKyParseStatusNormal) return kKyParseStatusError;
  } else if (p_entry->type == kKyTokenTypeProperty && p_entry->which == kKyPropertyScript) {
    KyCharClass t_kind;
    const KyKeywordEntry *t_stack = nullptr;
    // Each step of this chain reads on from the one before, so the order matters. "only" is
    // compared as text, while "stack" must be the chunk keyword.
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || !KyObjectEditTokenIs(p_cursor, "only") ||
        p_cursor.nexttoken(t_kind) != kKyParseStatusNormal ||
        p_cursor.lookup(kKyKeywordClassFactor, t_stack) != kKyParseStatusNormal ||
        t_stack->type != kKyTokenTypeChunk || t_stack->which != kKyChunkTypeStack) {
      KyParseErrorAdd(kKyParseErrorCreateBadType, p_cursor);
      return kKyParseStatusError;
    }
    // m_type is set to stack as well, so later code has to test m_script_only first to tell the
    // two forms apart.
    m_script_only = true;
    m_type = kKyChunkTypeStack;
    if (parseitvariable(p_cursor, m_it) != kKyParseStatusNormal) return kKyParseStatusError;
  }

  // The name is optional: what does not parse as one is left for the
  // container clause.
  {
    // A trial parse: errors are ignored while it runs, so a wrong guess leaves none behind. In
    // "create button in group 1" the word "in" is no name, so the cursor goes back in front of it
    // and the clause below reads it.
    KyScriptCursor t_saved(p_cursor);
    std::unique_ptr<KyExpression> t_name;
    KyParseStatus t_status;
    {
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      t_status = p_cursor.parseexpression(false, true, t_name);
    }
    if (t_status == kKyParseStatusNormal && t_name != nullptr)
      m_name = std::move(t_name);
    else
      p_cursor.copyposition(t_saved);
  }

  // "in" is looked for with every type, "with" just for an ordinary stack. A token that is not
  // "with" is put back for whoever reads next.
  bool t_container = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0) == kKyParseStatusNormal;
  if (!t_container && m_type == kKyChunkTypeStack && !m_script_only) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal) {
      if (KyObjectEditTokenIs(p_cursor, "with"))
        t_container = true;
      else
        p_cursor.backup();
    }
  }
  if (!t_container) return kKyParseStatusNormal;
  // A script-only stack takes no container, so an "in" after it is a parse error.
  if (m_script_only) {
    KyParseErrorAdd(kKyParseErrorCreateBadType, p_cursor);
    return kKyParseStatusError;
  }
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateBadContainer, p_cursor);
    return kKyParseStatusError;
  }
  m_container = std::move(t_chunk);
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// Exec

KyExecStatus KyCreate::execobject(KyEvalContext &x_context) {
  // Must come before the stack test, because a script-only stack has the stack type too.
  if (m_script_only) return execscriptonly(x_context);
  if (m_type == kKyChunkTypeStack) return execstack(x_context);
  return execcontrol(x_context);
}

// The name, then the long id into "it".
KyExecStatus KyCreate::finishobject(KyEvalContext &x_context, KyObject *p_object) {
  // Runs last, on an object that already exists. Without a name clause the object keeps the name
  // it was made with. If naming fails the object stays, and "it" is not written.
  if (m_name != nullptr) {
    if (!m_name->eval(x_context)) return Fail(kKyErrorCreateBadName, m_line, m_column);
    if (p_object->setprop(0, kKyPropertyName, x_context, false) != kKyExecStatusNormal)
      return Fail(kKyErrorCreateBadName, m_line, m_column);
  }
  KyObjectEditPutLongId(m_it.get(), p_object);
  return kKyExecStatusNormal;
}

// Makes the stack from KyStackNew rather than from the template. Unlike execstack it neither gives
// the stack a card nor opens it, and it leaves the default stack alone.
KyExecStatus KyCreate::execscriptonly(KyEvalContext &x_context) {
  KyStack *t_stack = KyStackNew();
  if (t_stack == nullptr) return Fail(kKyErrorCreateBadName, m_line, m_column);
  KyObjectEditAddMainStack(t_stack);
  SendNewStack(t_stack);
  t_stack->setflag(false, kKyObjectFlagVisible);
  // Starts with an empty script. The stack is already among the main stacks here, so a failure has
  // to go through DestroyStack.
  if (!t_stack->setscriptonly(KyStringSliceMake("", 0))) {
    DestroyStack(t_stack);
    return Fail(kKyErrorCreateBadName, m_line, m_column);
  }
  return finishobject(x_context, t_stack);
}

KyExecStatus KyCreate::execstack(KyEvalContext &x_context) {
  KyObject *t_container = nullptr;
  // Resolved before anything is made, so a bad container leaves no half-made stack. A group and a
  // stack are both accepted and lead to different work below.
  if (m_container != nullptr) {
    t_container = Resolve(m_container.get(), x_context);
    if (t_container == nullptr ||
        (t_container->gettype() != kKyObjectTypeGroup && t_container->gettype() != kKyObjectTypeStack))
      return Fail(kKyErrorCreateBadContainer, m_line, m_column);
  }
  if (Kytemplatestack == nullptr) return Fail(kKyErrorCreateBadName, m_line, m_column);

  // Every way out puts the template's visibility and the default stack back.
  KyScopedRestore<KyStack *> t_default(Kydefaultstack, Kydefaultstack);
  // The template is shared, so "invisible" is lent to it just for the clone. The flag goes back
  // before the null test, which covers the failing path as well.
  const bool t_template_visible = Kytemplatestack->getflag(kKyObjectFlagVisible);
  if (!m_visible) Kytemplatestack->setflag(false, kKyObjectFlagVisible);
  KyStack *t_stack = Kytemplatestack->clonestack();
  Kytemplatestack->setflag(t_template_visible, kKyObjectFlagVisible);
  if (t_stack == nullptr) return Fail(kKyErrorCreateBadName, m_line, m_column);
  // The order decides what a newStack handler sees: the stack has joined the main stacks, but
  // ensurecard has not yet run for it and it is not yet the default stack.
  KyObjectEditAddMainStack(t_stack);
  SendNewStack(t_stack);
  t_stack->ensurecard();
  // The group clone below lands on the current card, so the new stack has to be the default by
  // then.
  Kydefaultstack = t_stack;

  if (t_container != nullptr && t_container->gettype() == kKyObjectTypeGroup) {
    KyStack *t_from = t_container->getstack();
    if (t_from != nullptr) {
      // Only the size is taken over; the position stays the new stack's own. A group from a 400 by
      // 300 stack gives a 400 by 300 stack, in which the group, placed as it is, lies as it did
      // before.
      KyRectangle t_rect = t_stack->getrect();
      t_rect.width = t_from->getrect().width;
      t_rect.height = t_from->getrect().height;
      t_stack->setrect(t_rect);
    }
    // On failure the new stack is destroyed, since it was made to hold this group.
    if (static_cast<KyGroup *>(t_container)->clone(true, kKyPlacementAsIs, false) == nullptr) {
      DestroyStack(t_stack);
      return Fail(kKyErrorCreateBadContainer, m_line, m_column);
    }
  } else if (t_container != nullptr) {
    // The container is passed on by its short name, as the value of the new stack's main stack
    // property.
    KyEvalContext t_main;
    if (!KyObjectGetNameProp(t_container, kKyPropertyShortName, t_main) ||
        t_stack->setprop(0, kKyPropertyMainStack, t_main, false) != kKyExecStatusNormal) {
      DestroyStack(t_stack);
      return Fail(kKyErrorCreateBadContainer, m_line, m_column);
    }
  }
  // Opened once the container work has succeeded, so a stack destroyed above was not opened here.
  // The default stack is put back when the function returns, after finishobject has evaluated the
  // name.
  t_stack->open();
  return finishobject(x_context, t_stack);
}

KyExecStatus KyCreate::execcontrol(KyEvalContext &x_context) {
  KyStack *t_stack = Kydefaultstack;
  // The new object goes into the default stack, so one must exist and be modifiable. This is
  // tested before the container is evaluated.
  if (t_stack == nullptr || t_stack->cantmodify()) return Fail(kKyErrorCreateCantModify, m_line, m_column);
  KyObject *t_container = nullptr;
  if (m_container != nullptr) {
    t_container = Resolve(m_container.get(), x_context);
    if (t_container == nullptr || t_container->gettype() != kKyObjectTypeGroup)
      return Fail(kKyErrorCreateBadContainer, m_line, m_column);
  }

  if (m_type == kKyChunkTypeCard) {
    if (Kytemplatecard == nullptr) return Fail(kKyErrorCreateCantModify, m_line, m_column);
    // Editing is ended before the card is cloned, as KyClone::exec does too. The card is then
    // finished here, without the template handling used for controls.
    t_stack->stopediting();
    KyCard *t_card = Kytemplatecard->clonecard(false, false);
    if (t_card == nullptr) return Fail(kKyErrorCreateCantModify, m_line, m_column);
    return finishobject(x_context, t_card);
  }
  // Without an object word there is nothing to make.
  if (m_type == kKyChunkTypeNone) return kKyExecStatusError;

  KyControl *t_template = TemplateOf(m_type);
  if (t_template == nullptr) {
    KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("create"));
    return kKyExecStatusError;
  }
  // A menu bar in use takes precedence over a container named in the script. Without one, the menu
  // goes where a button would.
  if (m_type == kKyChunkTypeMenu) {
    KyObject *t_bar = KyMenuBarInUse();
    if (t_bar != nullptr) t_container = t_bar;
  }

  // The shared template is changed for the length of the clone: its visibility and its parent.
  // Both are put back before the null test, so a failed clone does not affect the next create.
  const bool t_template_visible = t_template->getflag(kKyObjectFlagVisible);
  if (!m_visible) t_template->setflag(false, kKyObjectFlagVisible);
  t_template->setparent(t_container);
  // Attached here rather than by the clone, so that a group goes into its
  // container too (a group's own clone lands on the current card).
  KyControl *t_control = t_template->clone(false, kKyPlacementCentre, false);
  t_template->setparent(nullptr);
  t_template->setflag(t_template_visible, kKyObjectFlagVisible);
  if (t_control == nullptr) return Fail(kKyErrorCreateCantModify, m_line, m_column);
  // The parent has to be set before attach, which follows it. Without a container this is the
  // default stack itself.
  t_control->setparent(t_container != nullptr ? t_container : static_cast<KyObject *>(t_stack));
  t_control->attach(kKyPlacementCentre, false);

  if (m_type == kKyChunkTypeMenu) {
    // The first call clears the bits outside the word and the second sets those in it, so the
    // flags end up exactly equal to it whatever the template held. The word ends in hex 7, binary
    // 0111, so bit 3 is cleared and bits 0 to 2 are set.
    t_control->setflag(false, ~kMenuButtonFlags);
    t_control->setflag(true, kMenuButtonFlags);
  }
  return finishobject(x_context, t_control);
}
