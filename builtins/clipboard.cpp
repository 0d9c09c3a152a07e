// copy, cut and paste. The forms are stated in clipboard.h.
#include "builtins/clipboard.h"

#include <cstring>

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "images/image.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_pointer.h"
#include "objects/object_pickle.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/templates.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/transfer.h"
#include "script/variable_expression.h"
#include "text/field.h"

namespace {

// Returns the error status so that callers can report and leave in one statement.
KyExecStatus Fail(uint16_t p_code, const KyStatement &p_statement) {
  KyExecErrorAdd(p_code, p_statement.getline(), p_statement.getcolumn());
  return kKyExecStatusError;
}

// For failures a script can test: the callers set this text and still return normal status, so the
// handler goes on. Errors that should stop it use Fail.
void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(p_text));
}

// Depends on the order of the object type codes: whatever is numbered above the card counts as a
// control. Stacks and cards have to stay at or below it.
bool IsControl(KyObject *p_object) { return p_object->gettype() > kKyObjectTypeCard; }

// The long id of the object into "it".
void PutLongId(KyVariableExpression *p_it, KyObject *p_object) {
  if (p_it == nullptr) return;
  // If the name cannot be read, the context is cleared so that "it" does not receive a partial
  // value.
  KyEvalContext t_id;
  if (p_object != nullptr && !KyObjectGetNameProp(p_object, kKyPropertyLongId, t_id)) t_id.clear();
  p_it->set(t_id, false);
}

// The picture of an image for the clipboard: its stored bytes, or PNG of
// its pixels; null for anything else, or an image without one.
KySharedData *PictureOf(KyObject *p_object) {
  if (p_object == nullptr || p_object->gettype() != kKyObjectTypeImage) return nullptr;
  // A non-null return is a reference the caller must release. Data of length 0 is released here
  // and reported as no picture.
  KySharedData *t_picture = static_cast<KyImage *>(p_object)->copyencodeddata();
  if (t_picture != nullptr && t_picture->length == 0) {
    KySharedDataRelease(t_picture);
    return nullptr;
  }
  return t_picture;
}

// A new image on the default stack's current card showing the clipboard's
// picture, centred; null when there is none or it cannot be shown.
KyObject *PastePicture() {
  KyStack *t_stack = Kydefaultstack;
  // All the conditions that need no picture are checked before the fetch, so these early returns
  // have nothing to release.
  if (t_stack == nullptr || t_stack->cantmodify() || Kytemplateimage == nullptr) return nullptr;
  KySharedData *t_picture = Kyclipboarddata->fetch(kKyTransferTypeImage);
  if (t_picture == nullptr) return nullptr;
  KyControl *t_control = Kytemplateimage->clone(false, kKyPlacementCentre, false);
  KyImage *t_image = t_control != nullptr ? KyImageFromControl(t_control) : nullptr;
  uint32_t t_width = 0, t_height = 0;
  // The order matters: the clone must exist before it takes the data, and the size can be read
  // only after that. A picture with a zero width or height counts as one that cannot be shown.
  const bool t_shown = t_image != nullptr &&
                       t_image->setdata(reinterpret_cast<const uint8_t *>(t_picture->bytes), t_picture->length) &&
                       t_image->getgeometry(t_width, t_height) && t_width != 0 && t_height != 0;
  // Released once, ahead of the branch, so both outcomes are covered.
  KySharedDataRelease(t_picture);
  if (!t_shown) {
    // The clone has not been attached yet, so it can simply be deleted. t_control may be null
    // here, which delete accepts.
    delete t_control;
    return nullptr;
  }
  KyRectangle t_rect = t_image->getrect();
  // The rectangle holds 16-bit sizes, so larger ones are capped: a width of 70000 becomes 65535,
  // where a plain cast would wrap it to 4464.
  t_rect.width = static_cast<uint16_t>(t_width > 0xFFFF ? 0xFFFF : t_width);
  t_rect.height = static_cast<uint16_t>(t_height > 0xFFFF ? 0xFFFF : t_height);
  t_image->setrect(t_rect);
  t_image->setparent(t_stack);
  t_image->attach(kKyPlacementCentre, false);
  return t_image;
}

}  // namespace

// ---------------------------------------------------------------------------
// copy and cut

KyParseStatus KyClipboardCmd::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  {
    // The object list is optional, and the only way to learn whether one is there is to try. On
    // failure the cursor goes back to this copy and m_objects stays null, which exec reads as "use
    // the selection". So "copy" and "copy to card 2" both parse.
    KyScriptCursor t_saved(p_cursor);
    std::unique_ptr<KyChunk> t_list;
    KyParseStatus t_status;
    {
      // Errors are ignored only inside this inner block; a bad destination after "to" is still
      // reported.
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      t_status = parseobjectlist(p_cursor, false, t_list);
    }
    if (t_status == kKyParseStatusNormal && t_list != nullptr)
      m_objects = std::move(t_list);
    else
      p_cursor.copyposition(t_saved);
  }
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, kKyPrepositionTo) == kKyParseStatusNormal) {
    std::unique_ptr<KyChunk> t_destination = KyMakeOwned<KyChunk>(true);
    if (t_destination == nullptr || t_destination->parse(p_cursor, false) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorClipboardDestination, p_cursor);
      return kKyParseStatusError;
    }
    m_destination = std::move(t_destination);
  }
  return parseitvariable(p_cursor, m_it);
}

KyExecStatus KyClipboardCmd::exec(KyEvalContext &x_context) {
  if (m_objects == nullptr) {
    // The selection: a field's text, a painted image's selection (neither
    // exists in this build yet) or the selected objects.
    if (KyField *t_field = KyField::getactive()) {
      if (!(iscut() ? t_field->cuttext() : t_field->copytext())) SetResult("unable to write to clipboard");
      return kKyExecStatusNormal;
    }
    // Nothing selected leaves the clipboard as it was. A lone image of an
    // editable stack goes as its picture too, taken before a cut deletes
    // it; the writes nest into one board.
    if (Kyselected == nullptr) return kKyExecStatusNormal;
    // Only a single selected object is considered for a picture; with two or more t_lone is null.
    KyObject *t_lone = Kyselected->count() == 1 ? Kyselected->getfirst() : nullptr;
    KySharedData *t_picture = nullptr;
    if (t_lone != nullptr && t_lone->getstack() != nullptr && t_lone->getstack()->iseditable() &&
        Kyclipboarddata != nullptr)
      t_picture = PictureOf(t_lone);
    // Opened before the copy or cut so that the objects and the picture land on the same board.
    // Open and close depend on the same test, so they stay paired.
    if (t_picture != nullptr) Kyclipboarddata->open();
    const bool t_written = iscut() ? Kyselected->cut() : Kyselected->copy();
    if (t_picture != nullptr) {
      // If the objects were not written the picture is not stored either, but the board is still
      // closed and the reference released.
      if (t_written) Kyclipboarddata->store(kKyTransferTypeImage, t_picture);
      Kyclipboarddata->close();
      KySharedDataRelease(t_picture);
    }
    return kKyExecStatusNormal;
  }
  if (m_objects->istextchunk()) {
    // A chunk of text has to stand alone; a list mixing text with anything else is refused, here
    // or in the loop below if the text comes later.
    if (m_objects->getnext() != nullptr) return Fail(kKyErrorClipboardMixedChunks, *this);
    KyObject *t_field = nullptr;
    uint32_t t_part = 0;
    int32_t t_start = 0, t_end = 0;
    if (!m_objects->getfieldrange(x_context, t_field, t_part, t_start, t_end))
      return Fail(kKyErrorClipboardNotField, *this);
    if (t_field->gettype() != kKyObjectTypeField) return Fail(kKyErrorClipboardNotField, *this);
    KyField *t_text = static_cast<KyField *>(t_field);
    uint32_t t_from = 0, t_to = 0;
    // The range arrives in characters, while cutrange and copyrange work on byte offsets within
    // the part, so it has to be converted first.
    t_text->charrangetobytes(t_part, t_start, t_end, t_from, t_to);
    if (!(iscut() ? t_text->cutrange(t_part, t_from, t_to) : t_text->copyrange(t_part, t_from, t_to)))
      SetResult("unable to write to clipboard");
    return kKyExecStatusNormal;
  }

  // The list is walked once to size the array and once to fill it. Every reference is resolved
  // before anything is copied or deleted, so a bad name late in the list leaves the earlier
  // objects alone.
  uint32_t t_count = 0;
  for (KyChunk *t_chunk = m_objects.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext()) t_count++;
  KyOwnedBlock<Collected> t_objects;
  {
    Collected *t_block = nullptr;
    if (!KyMemoryNewArray(t_count, t_block)) return Fail(kKyErrorClipboardPickle, *this);
    t_objects.reset(t_block);
  }
  uint32_t t_found = 0;
  for (KyChunk *t_chunk = m_objects.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext()) {
    if (t_chunk->istextchunk()) return Fail(kKyErrorClipboardMixedChunks, *this);
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (t_chunk->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr)
      return Fail(kKyErrorClipboardNoObject, *this);
    t_objects.get()[t_found++] = Collected{t_object, t_part};
  }

  if (m_destination != nullptr) {
    KyObject *t_destination = nullptr;
    uint32_t t_part = 0;
    if (m_destination->getobject(x_context, t_destination, t_part, true) == 0 || t_destination == nullptr)
      return Fail(kKyErrorClipboardNoDestination, *this);
    if (t_found == 0) return kKyExecStatusNormal;
    uint32_t t_kind = t_destination->gettype();
    for (uint32_t i = 0; i < t_found; i++) {
      // Controls may go into a stack, card or group; anything else only into a stack. A button to
      // a card passes, a card to a card does not. The whole list is checked before copyto starts,
      // and copyto relies on it for its casts.
      bool t_fits = IsControl(t_objects.get()[i].object)
                        ? t_kind == kKyObjectTypeStack || t_kind == kKyObjectTypeCard || t_kind == kKyObjectTypeGroup
                        : t_kind == kKyObjectTypeStack;
      if (!t_fits) return Fail(kKyErrorClipboardDestinationKind, *this);
    }
    return copyto(t_destination, t_objects.get(), t_found);
  }
  return copytoclipboard(t_objects.get(), t_found);
}

KyExecStatus KyClipboardCmd::copytoclipboard(Collected *p_objects, uint32_t p_count) {
  // All objects go into one pickle, each with its part number, so a later paste gets them as a
  // set.
  KyObjectPickleState *t_pickle = KyObjectPickleBegin(true);
  if (t_pickle == nullptr) return Fail(kKyErrorClipboardPickle, *this);
  for (uint32_t i = 0; i < p_count; i++) KyObjectPickleWrite(t_pickle, p_objects[i].object, p_objects[i].part_id);
  KySharedData *t_data = KyObjectPickleEnd(t_pickle);
  if (t_data == nullptr) return Fail(kKyErrorClipboardPickle, *this);

  bool t_written = false;
  if (Kyclipboarddata != nullptr) {
    Kyclipboarddata->open();
    // Only this store and the close decide success; a picture that cannot be stored is not treated
    // as a failure.
    t_written = Kyclipboarddata->store(kKyTransferTypeObjects, t_data);
    // A single image goes as its picture too.
    KySharedData *t_picture = p_count == 1 ? PictureOf(p_objects[0].object) : nullptr;
    if (t_picture != nullptr) Kyclipboarddata->store(kKyTransferTypeImage, t_picture);
    KySharedDataRelease(t_picture);
    // close() stands first in the condition so that it runs even when the store failed; the other
    // way round, && would skip it and leave the board open.
    t_written = Kyclipboarddata->close() && t_written;
  }
  KySharedDataRelease(t_data);
  // Leaving here keeps a cut from deleting objects that never reached the clipboard.
  if (!t_written) {
    SetResult("unable to write to clipboard");
    return kKyExecStatusNormal;
  }
  if (!iscut()) return kKyExecStatusNormal;
  for (uint32_t i = 0; i < p_count; i++) {
    KyObject *t_object = p_objects[i].object;
    // An object that refuses deletion is skipped and the others still go; it has been copied all
    // the same.
    if (!t_object->deleteobject()) continue;
    if (t_object->gettype() == kKyObjectTypeStack && Kystackstodelete != nullptr)
      Kystackstodelete->remove(static_cast<KyStack *>(t_object));
    t_object->scheduledelete();
  }
  return kKyExecStatusNormal;
}

KyExecStatus KyClipboardCmd::copyto(KyObject *p_destination, Collected *p_objects, uint32_t p_count) {
  KyObject *t_last = p_destination;
  for (uint32_t i = 0; i < p_count; i++) {
    KyObject *t_object = p_objects[i].object;
    uint32_t t_type = t_object->gettype();
    if (t_type == kKyObjectTypeCard) {
      if (iscut()) continue;
      // The cast holds because exec lets a card through only when the destination is a stack.
      KyStack *t_stack = static_cast<KyStack *>(p_destination);
      // The default stack is switched only while the card is being cloned, and is put back on
      // every way out of this block, including the failure return.
      KyScopedRestore<KyStack *> t_default(Kydefaultstack, t_stack);
      t_stack->stopediting();
      KyCard *t_copy = static_cast<KyCard *>(t_object)->clonecard(true, false);
      if (t_copy == nullptr) return Fail(kKyErrorClipboardPickle, *this);
      t_last = t_copy;
      continue;
    }
    if (!IsControl(t_object) || t_type == kKyObjectTypeMagnifier) {
      // Clips move between stacks with their own classes; magnifiers and
      // stacks are not copied this way.
      return Fail(kKyErrorClipboardNoObject, *this);
    }
    if (iscut()) continue;
    KyObject *t_parent = p_destination;
    // A control cannot sit directly in a stack, so a stack as destination stands for its current
    // card.
    if (t_parent->gettype() == kKyObjectTypeStack) t_parent = static_cast<KyStack *>(t_parent)->getcurrentcard();
    if (t_parent == nullptr) return Fail(kKyErrorClipboardNoDestination, *this);
    KyControl *t_control = static_cast<KyControl *>(t_object);
    KyObject *t_old_parent = t_control->getparent();
    // An original without a parent counts as coming from another stack.
    bool t_other_stack = t_old_parent == nullptr || t_old_parent->getstack() != t_parent->getstack();
    // The lock is a counter and must be balanced, so the failure check waits until after the
    // decrement.
    Kylockscreen++;
    // The original is placed under the new parent just long enough to be cloned there, then
    // returned to its old one whether or not the clone worked. The screen lock keeps this move
    // from being drawn.
    t_control->setparent(t_parent);
    KyControl *t_copy = t_control->clone(true, kKyPlacementAsIs, false);
    t_control->setparent(t_old_parent);
    if (t_copy != nullptr) {
      // The card data is reset only when a copy reaches a card of a different stack; within one
      // stack it is kept.
      if (t_other_stack && t_parent->gettype() == kKyObjectTypeCard)
        t_copy->resetcarddata(static_cast<KyCard *>(t_parent));
      t_copy->invalidateall();
      t_last = t_copy;
    }
    Kylockscreen--;
    if (t_copy == nullptr) return Fail(kKyErrorClipboardPickle, *this);
  }
  // After a list, "it" names the last object copied, not all of them.
  PutLongId(m_it.get(), t_last);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// paste

KyParseStatus KyPaste::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return parseitvariable(p_cursor, m_it);
}

KyExecStatus KyPaste::exec(KyEvalContext &) {
  // An active text field takes the paste before pictures or objects are considered. If it refuses,
  // the command ends there with a message and does not try the other kinds.
  if (KyField *t_field = KyField::getactive()) {
    if (!t_field->pastetext()) {
      SetResult("can't paste (empty clipboard or locked destination)");
      return kKyExecStatusNormal;
    }
    return kKyExecStatusNormal;
  }
  // A picture alone becomes a new image.
  if (Kyclipboarddata != nullptr && !Kyclipboarddata->hasobjects() && Kyclipboarddata->hasimage()) {
    // Reached only when the clipboard has no objects. An image copied as both object and picture
    // is therefore pasted as the object.
    KyObject *t_image = PastePicture();
    if (t_image == nullptr) {
      SetResult("can't paste (empty clipboard or locked destination)");
      return kKyExecStatusNormal;
    }
    PutLongId(m_it.get(), t_image);
    return kKyExecStatusNormal;
  }
  KyObject *t_last = nullptr;
  if (Kydispatcher == nullptr || !Kydispatcher->paste(&t_last, true)) {
    SetResult("can't paste (empty clipboard or locked destination)");
    return kKyExecStatusNormal;
  }
  // "it" keeps its old value when the dispatcher reports no pasted object.
  if (t_last != nullptr) PutLongId(m_it.get(), t_last);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// select

namespace {

bool TokenIs(KyScriptCursor &p_cursor, const char *p_word) {
  const KyStringSlice t_token = p_cursor.gettokenbuffer();
  const uint32_t t_length = static_cast<uint32_t>(strlen(p_word));
  // The lengths are compared first, so "then" does not match "the" and the comparison never reads
  // past the token. Case is ignored.
  return t_token.length == t_length && KyMemoryCompareCaseless(t_token.chars, p_word, t_length) == 0;
}

}  // namespace

KyParseStatus KySelect::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  // A leading "the" is dropped, so "the text of field 1" and "text of field 1" parse alike.
  if (t_status == kKyParseStatusNormal && TokenIs(p_cursor, "the")) t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusNormal && TokenIs(p_cursor, "text")) {
    m_text_of = true;
  } else if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorSelectNothing, p_cursor);
    return kKyParseStatusError;
  } else if (TokenIs(p_cursor, "empty")) {
    m_empty = true;
    // "empty" needs no object, so m_chunks stays null; exec must test m_empty before it touches
    // the list.
    return kKyParseStatusNormal;
  } else if (TokenIs(p_cursor, "before") || TokenIs(p_cursor, "after")) {
    m_position = TokenIs(p_cursor, "before") ? kKyChunkSelectBefore : kKyChunkSelectAfter;
    // In "before text of field 1" the word "text" is consumed and sets m_text_of. In "before field
    // 1" the word read is given back, since it begins the object.
    if (p_cursor.nexttoken(t_kind) == kKyParseStatusNormal) {
      if (TokenIs(p_cursor, "text"))
        m_text_of = true;
      else
        p_cursor.backup();
    }
  } else {
    p_cursor.backup();
  }
  // "of" is skipped if present. After "text" it joins the object; in the other forms it is usually
  // absent.
  p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
  if (parseobjectlist(p_cursor, false, m_chunks) != kKyParseStatusNormal || m_chunks == nullptr) {
    KyParseErrorAdd(kKyParseErrorSelectBadObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KySelect::exec(KyEvalContext &x_context) {
  if (m_empty) {
    // Selected objects and selected text are kept separately, so both have to be cleared.
    if (Kyselected != nullptr) Kyselected->clear(true);
    if (KyField *t_field = KyField::getactive()) {
      t_field->dropselection();
      // The card is found through the field and told to drop the focus while Kyactivefield is
      // still set; the pointer is cleared last.
      KyObject *t_card = t_field->getstack() != nullptr ? t_field->getstack()->getcurrentcard() : nullptr;
      if (t_card != nullptr) t_card->focusout();
      Kyactivefield = nullptr;
    }
    return kKyExecStatusNormal;
  }
  bool t_first = true;
  // t_first is true for the first chunk alone, which lets select tell the start of a new selection
  // from an addition to it. A chunk that fails ends the command, and the chunks before it are not
  // deselected.
  for (KyChunk *t_chunk = m_chunks.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext(), t_first = false) {
    if (!t_chunk->select(x_context, m_position, m_text_of, t_first)) {
      KyExecErrorAdd(kKyErrorSelectChunk, m_line, m_column);
      return kKyExecStatusError;
    }
  }
  return kKyExecStatusNormal;
}

void KyClipboardRegisterStatements() {
  KyRegisterStatement(kKyStatementSelect, KyStatementMake<KySelect>);
  // Copy and cut are separate classes over the shared KyClipboardCmd code, which tells them apart
  // through iscut().
  KyRegisterStatement(kKyStatementCopy, KyStatementMake<KyCopy>);
  KyRegisterStatement(kKyStatementCut, KyStatementMake<KyCut>);
  KyRegisterStatement(kKyStatementPaste, KyStatementMake<KyPaste>);
}
