/*
 * Parses and runs the import command, which takes a picture, clip or stack from a file, or a
 * snapshot. Parsing picks a grammar by the format word and stores the clauses; execution branches
 * on that same format. Images and EPS objects start as clones of a template, are filled from the
 * source, and are attached once that has worked or deleted if it has not. Open files and the busy
 * cursor belong to small guard objects, so an early return releases them.
 */
#include "builtins/import_command.h"

#include <string>

#include "builtins/import_clip.h"
#include "builtins/io_commands.h"
#include "builtins/snapshot_source.h"
#include "builtins/statement_classes.h"
#include "controls/eps.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "images/image.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "objects/tools.h"
#include "services/files.h"
#include "services/security.h"

namespace {

// Compared with the values of the format keyword table, so they must agree with it.
constexpr uint16_t kFormatEps = 3;
constexpr uint16_t kFormatMask = 6;
constexpr uint16_t kFormatSnapshot = 8;
constexpr uint16_t kFormatStack = 9;
bool SkipWord(KyScriptCursor &p_cursor, const char *p_word) { return KySnapshotSkipWord(p_cursor, p_word); }

// A look ahead: a token that was read is put back, so the caller's position does not move. A parse
// error counts as not being at the end.
bool AtEndOfLine(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusNormal) p_cursor.backup();
  return t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusEndOfScript;
}

// Adds the error and returns the status, so a parse method can fail in one statement.
KyParseStatus ParseError(uint16_t p_code, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_code, p_cursor);
  return kKyParseStatusError;
}

KyParseStatus ClauseError(KyScriptCursor &p_cursor) { return ParseError(kKyParseErrorImportBadClause, p_cursor); }

// The text is copied out because t_value, which holds it, ends with this call. r_text is left
// alone on failure.
bool EvalText(KyExpression *p_expression, KyEvalContext &x_context, std::string &r_text) {
  KyEvalContext t_value;
  t_value.freshfrom(x_context);
  if (!KyIoEvalText(p_expression, t_value)) return false;
  r_text.assign(t_value.getstring().chars, t_value.getstring().length);
  return true;
}

// Closes the file on every way out.
class ReadFile {
 public:
  ReadFile() = default;
  // A copy would close the same stream twice.
  ReadFile(const ReadFile &) = delete;
  ReadFile &operator=(const ReadFile &) = delete;
  ~ReadFile() {
    if (m_stream != nullptr) KyStreamClose(m_stream);
  }
  // Meant for one call per object: a second would replace m_stream without closing the first.
  bool open(const std::string &p_path) {
    m_stream = KySystemOpenFile(p_path.c_str(), "rb", true, 0);
    return m_stream != nullptr;
  }
  // Null until a file has been opened. image passes that null on as the mask when there is no with
  // clause.
  KyStream *stream() const { return m_stream; }

 private:
  KyStream *m_stream = nullptr;
};

// Shows the busy cursor for as long as the object lives, whichever way the scope is left.
class BusyCursor {
 public:
  explicit BusyCursor(KyStack *p_stack) : m_stack(p_stack) { KyCursorBeginBusy(m_stack); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
  ~BusyCursor() { KyCursorEndBusy(m_stack); }

 private:
  KyStack *m_stack;
};

}  // namespace

// Keeps the table value of the format word in m_format, which exec branches on later. A snapshot
// has a grammar of its own; the other formats must go on with "from file".
KyParseStatus KyImport::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorImportNoToken, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassFormat, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorImportNotFormat, p_cursor);
    return kKyParseStatusError;
  }
  m_format = t_entry->which;
  if (m_format == kFormatSnapshot) return parsesnapshot(p_cursor);
  if (!SkipWord(p_cursor, "from")) return ParseError(kKyParseErrorImportNoFrom, p_cursor);
  return parsefile(p_cursor);
}

// After the path come two optional clauses in this order: with mask and its path, then a
// destination. Words left over at the end are an error.
KyParseStatus KyImport::parsefile(KyScriptCursor &p_cursor) {
  if (!SkipWord(p_cursor, "file")) return ParseError(kKyParseErrorImportNoTarget, p_cursor);
  if (KyIoParseExpression(p_cursor, m_file) != kKyParseStatusNormal) return ClauseError(p_cursor);
  if (SkipWord(p_cursor, "with")) {
    const KyKeywordEntry *t_entry;
    // "mask" is itself an entry of the format table, so another format word in this place is found
    // but refused.
    if (KyIoSkipTableWord(p_cursor, kKyKeywordClassFormat, -1, t_entry) != kKyParseStatusNormal ||
        t_entry->which != kFormatMask)
      return ParseError(kKyParseErrorImportNoMaskWord, p_cursor);
    if (KyIoParseExpression(p_cursor, m_mask) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorImportBadMask, p_cursor);
  }
  // The tests stop at the first match, so one linking word at most is consumed before the
  // destination.
  const bool t_into = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0) == kKyParseStatusNormal ||
                      p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0) == kKyParseStatusNormal ||
                      p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, 0) == kKyParseStatusNormal;
  if (t_into) {
    std::unique_ptr<KyChunk> t_destination = KyMakeOwned<KyChunk>(false);
    if (t_destination == nullptr || t_destination->parse(p_cursor, false) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorImportBadDestination, p_cursor);
    m_destination = std::move(t_destination);
  }
  if (!AtEndOfLine(p_cursor)) return ClauseError(p_cursor);
  return kKyParseStatusNormal;
}

KyParseStatus KyImport::parsesnapshot(KyScriptCursor &p_cursor) {
  if (m_source.parse(p_cursor, false) != kKyParseStatusNormal || !AtEndOfLine(p_cursor)) return ClauseError(p_cursor);
  return kKyParseStatusNormal;
}

// Clips take a separate route and do not pass through file, which has its own permission and stack
// checks.
KyExecStatus KyImport::exec(KyEvalContext &x_context) {
  if (m_format == kFormatSnapshot) return snapshot(x_context);
  // Clips belong to the default stack, not to a card.
  if (KyImportFormatIsClip(m_format)) return KyImportClipFromFile(m_format, m_file.get(), x_context, m_line, m_column);
  return file(x_context);
}

// Gives back the error status so that callers can return it directly; fromtemplate uses it just to
// record the error and then returns null.
KyExecStatus KyImport::fail(uint16_t p_code) {
  KyExecErrorAdd(p_code, m_line, m_column);
  return kKyExecStatusError;
}

// The same, with a text such as the file's path attached to the error.
KyExecStatus KyImport::fail(uint16_t p_code, const std::string &p_token) {
  KyExecErrorAdd(p_code, m_line, m_column, KyStringSliceMake(p_token.data(), p_token.size()));
  return kKyExecStatusError;
}

// Checks disk access and the default stack before evaluating the paths, and evaluates both paths
// before opening a file. Importing a stack is exempt from the test that the default stack can be
// modified.
KyExecStatus KyImport::file(KyEvalContext &x_context) {
  if (!KySecureModeCanAccessDisk()) return fail(kKyErrorImportNoDisk);
  if (m_format != kFormatStack && Kydefaultstack != nullptr && Kydefaultstack->cantmodify())
    return fail(kKyErrorImportCantModify);
  std::string t_name;
  std::string t_mask_name;
  if (!EvalText(m_file.get(), x_context, t_name) ||
      (m_mask != nullptr && !EvalText(m_mask.get(), x_context, t_mask_name)))
    return fail(kKyErrorImportBadExpression);
  KyObject *t_running = x_context.getobject();
  // Declared before t_file, so on the way out the file is closed first and the busy cursor ends
  // after it.
  BusyCursor t_busy(t_running != nullptr ? t_running->getstack() : nullptr);
  ReadFile t_file;
  if (!t_file.open(t_name)) return fail(kKyErrorImportCantOpen, t_name);
  if (m_format == kFormatStack) return stack(t_name, t_file.stream());
  if (m_format == kFormatEps) return eps(x_context, t_name, t_file.stream());
  return image(x_context, t_name, t_mask_name, t_file.stream());
}

// Gives a clone of the template, parented but not yet attached, which the caller must attach or
// delete. Null means an error has already been added. The parent is the destination if one was
// given, otherwise the default stack.
KyControl *KyImport::fromtemplate(KyEvalContext &x_context, KyControl *p_template) {
  KyObject *t_destination = nullptr;
  if (m_destination != nullptr) {
    uint32_t t_part = 0;
    // Anything but a group or a card is refused as a destination.
    if (m_destination->getobject(x_context, t_destination, t_part, true) == 0 ||
        (t_destination->gettype() != kKyObjectTypeGroup && t_destination->gettype() != kKyObjectTypeCard)) {
      fail(kKyErrorImportBadDestination);
      return nullptr;
    }
  }
  // Engine start-up makes the templates and the default stack.
  KyObject *t_parent = t_destination != nullptr ? t_destination : static_cast<KyObject *>(Kydefaultstack);
  if (p_template == nullptr || t_parent == nullptr) {
    KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column,
                   KyStringSliceFromCString("import (no template or default stack)"));
    return nullptr;
  }
  // The template is shared, so it borrows the new parent just while it is cloned. Its own parent
  // goes back before the result is checked, which covers a failed clone too.
  KyObject *t_template_parent = p_template->getparent();
  p_template->setparent(t_parent);
  KyControl *t_control = p_template->clone(false, kKyPlacementCentre, false);
  p_template->setparent(t_template_parent);
  if (t_control == nullptr) {
    fail(kKyErrorOutOfMemory);
    return nullptr;
  }
  t_control->setparent(t_parent);
  return t_control;
}

// The mask is opened before the clone is made, so a mask that cannot be opened leaves no control
// to delete.
KyExecStatus KyImport::image(KyEvalContext &x_context, const std::string &p_name, const std::string &p_mask_name,
                             KyStream *p_stream) {
  ReadFile t_mask;
  if (m_mask != nullptr && !t_mask.open(p_mask_name)) return fail(kKyErrorImportCantOpen, p_mask_name);
  KyControl *t_control = fromtemplate(x_context, Kytemplateimage);
  if (t_control == nullptr) return kKyExecStatusError;
  KyImage *t_image = KyImageFromControl(t_control);
  if (t_image == nullptr) {
    delete t_control;
    return fail(kKyErrorOutOfMemory);
  }
  t_image->setflag(true, kKyImageFlagAlwaysBuffer);
  // Zero is success here, unlike the import of an EPS object, which returns true.
  if (t_image->importfromstream(p_name.c_str(), p_stream, t_mask.stream()) != 0) {
    delete t_image;
    return fail(kKyErrorImportFailed, p_name);
  }
  // Attached last, so a failed import never shows up in the destination.
  t_image->attach(kKyPlacementCentre, false);
  return kKyExecStatusNormal;
}

KyExecStatus KyImport::eps(KyEvalContext &x_context, const std::string &p_name, KyStream *p_stream) {
  KyControl *t_control = fromtemplate(x_context, Kytemplateeps);
  if (t_control == nullptr) return kKyExecStatusError;
  // The type is tested before the cast. A clone of another type gives null and ends in the same
  // failure as an unreadable file, with t_control deleted in both cases.
  KyEPS *t_eps = t_control->gettype() == kKyObjectTypeEPS ? static_cast<KyEPS *>(t_control) : nullptr;
  if (t_eps == nullptr || !t_eps->import(p_name.c_str(), p_stream)) {
    delete t_control;
    return fail(kKyErrorImportFailed, p_name);
  }
  t_eps->attach(kKyPlacementCentre, false);
  return kKyExecStatusNormal;
}

// Takes the picture through m_source and turns it into an image of the default stack. From the
// moment a bitmap is returned this method owns it, and each later way out destroys it.
KyExecStatus KyImport::snapshot(KyEvalContext &x_context) {
  // An object's snapshot shows nothing of other programs.
  if (!m_source.hasobject() && !KySecureModeIsAllowed(kKySecurityPrivacy)) {
    KyExecErrorAdd(kKyErrorImportPrivacy, m_line, m_column);
    return kKyExecStatusError;
  }
  if (Kydefaultstack != nullptr && Kydefaultstack->cantmodify()) {
    KyExecErrorAdd(kKyErrorImportCantModify, m_line, m_column);
    return kKyExecStatusError;
  }
  static const KySnapshotErrors kErrors = {kKyErrorImportBadExpression, kKyErrorImportBadValue,
                                           kKyErrorImportNoSnapshot, 0};
  KyBitmap *t_bitmap = nullptr;
  // The error codes are handed in, so no further error is added here.
  if (m_source.take(x_context, kErrors, m_line, m_column, t_bitmap) != kKyExecStatusNormal)
    return kKyExecStatusError;
  // Nothing taken (a selection abandoned, an empty area): nothing imported.
  if (t_bitmap == nullptr) return kKyExecStatusNormal;
  // Object snapshots come premultiplied; alpha itself is the same either way.
  KyBitmapCheckTransparency(t_bitmap);
  KyBitmapUnpremultiply(t_bitmap);
  // Engine start-up makes the template; a bare harness has none.
  if (Kytemplateimage == nullptr || Kydefaultstack == nullptr) {
    KyBitmapDestroy(t_bitmap);
    KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column,
                   KyStringSliceFromCString("import snapshot (no image template or default stack)"));
    return kKyExecStatusError;
  }
  // Unlike fromtemplate, this clones without lending the template a parent; the clone gets its
  // parent after the import.
  KyControl *t_control = Kytemplateimage->clone(false, kKyPlacementCentre, false);
  if (t_control == nullptr || t_control->gettype() != kKyObjectTypeImage) {
    // Deleting null does nothing, so one line serves both a failed clone and one of the wrong
    // type.
    delete t_control;
    KyBitmapDestroy(t_bitmap);
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  KyImage *t_image = static_cast<KyImage *>(t_control);
  const bool t_imported = t_image->import(t_bitmap, 1.0f, true);
  // Not needed after the import, whether it worked or not.
  KyBitmapDestroy(t_bitmap);
  if (!t_imported) {
    delete t_image;
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  // The parent is set before attach, which is the last step, so a failed import leaves the stack
  // as it was.
  t_image->setparent(Kydefaultstack);
  t_image->attach(kKyPlacementCentre, false);
  return kKyExecStatusNormal;
}

// A plain factory is enough: the format is read by parse, not taken from the statement code.
void KyImportRegisterStatement() { KyRegisterStatement(kKyStatementImport, KyStatementMake<KyImport>); }
