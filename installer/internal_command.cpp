// The verbs of "_internal": their table, their parsing and what each does.
#include "installer/internal_command.h"

#include <fcntl.h>

#include <cstdio>

#include "builtins/owned_text.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "installer/installer_queries.h"
#include "installer/mode_hooks.h"
#include "installer/patch.h"
#include "installer/payload_archive.h"
#include "installer/startup.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "platform/host/elf_sections.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/variable_expression.h"
#include "services/files.h"
#include "services/replacement_file.h"

// One archive at a time is the rule the payload verbs rest on. It is set by payload open and goes
// back to null through KyInternalPayloadReset or a failed open, so the other verbs test it for
// null before they use it.
KyPayloadArchive *Kypayload = nullptr;

namespace {

// ---------------------------------------------------------------------------
// The verb table

template <typename T>
std::unique_ptr<KyStatement> Make() {
  // Each instance is a plain function without arguments, so its address fits a row of the table. A
  // statement class named there must therefore be constructible without arguments.
  return KyMakeOwned<T>();
}

// A two-word verb fills both names, a one-word verb leaves the second null. The last row, all
// null, ends the table and is left out of the count that KyInternalInstallVerbs publishes.
const KyInternalVerb kVerbs[] = {
    {"payload", "open", Make<KyInternalPayloadOpen>},
    {"payload", "close", Make<KyInternalPayloadClose>},
    {"payload", "list", Make<KyInternalPayloadList>},
    {"payload", "describe", Make<KyInternalPayloadDescribe>},
    {"payload", "extract", Make<KyInternalPayloadExtract>},
    {"payload", "patch", Make<KyInternalPayloadPatch>},
    {"listTasksWithModule", nullptr, Make<KyInternalListTasksWithModule>},
    {"canDeleteKey", nullptr, Make<KyInternalCanDeleteKey>},
    {"canDeleteFile", nullptr, Make<KyInternalCanDeleteFile>},
    {"bounce", nullptr, Make<KyInternalBounce>},
    {"bounceCancel", nullptr, Make<KyInternalBounceCancel>},
    {"showBalloon", nullptr, Make<KyInternalShowBalloon>},
    {nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Parsing

// One argument, as other commands read a single expression (a comma joins
// into it). On failure nothing is kept; with p_error that error is added.
KyParseStatus ParseArgument(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression, uint16_t p_error) {
  // The expression is parsed into a local first, so the caller's member changes only on success.
  // Callers that pass 0 as p_error add no error of their own.
  std::unique_ptr<KyExpression> t_expression;
  if (p_cursor.parseexpression(false, true, t_expression) != kKyParseStatusNormal) {
    if (p_error != 0) KyParseErrorAdd(p_error, p_cursor);
    return kKyParseStatusError;
  }
  r_expression = std::move(t_expression);
  return kKyParseStatusNormal;
}

// Whether the next word is "to" (taken) or not (given back).
KyParseStatus SkipTo(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0);
}

// "into" or "onto".
KyParseStatus SkipInto(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionInto);
}

// ---------------------------------------------------------------------------
// Running

// A result text that is not a constant.
void SetResultCopy(const char *p_text) {
  // The text is copied into a value of its own, since the caller frees its block on return. When
  // the copy fails the result keeps what it held.
  if (Kyresult == nullptr) return;
  KyEvalContext t_value;
  if (t_value.copycstring(p_text)) Kyresult->setvalue(t_value, false);
}

// The argument's value as a new C string (text up to a NUL byte inside it).
bool EvalText(KyExpression *p_expression, KyEvalContext &x_context, KyOwnedBlock<char> &r_text) {
  // The value passes through x_context, which the next evaluation overwrites; that is why the text
  // is copied into a block the caller owns. A null expression answers false, so callers with an
  // optional argument test it before calling.
  if (p_expression == nullptr || !p_expression->eval(x_context) || !x_context.ensurestring()) return false;
  r_text = KyOwnedCStringFromSlice(x_context.getstring());
  return r_text != nullptr;
}

// Puts "true" or "false" into the result: p_ask's answer for the argument's
// text. An argument that cannot be read is an error.
KyExecStatus AnswerForText(KyExpression *p_expression, KyEvalContext &x_context, bool (*p_ask)(const char *)) {
  // The argument is owned here until p_ask has answered. The answer is given through the result
  // and never through the status: "false" still ends the statement normally.
  KyOwnedBlock<char> t_text;
  if (!EvalText(p_expression, x_context, t_text)) return kKyExecStatusError;
  KyResultSetText(p_ask(t_text.get()) ? "true" : "false");
  return kKyExecStatusNormal;
}

// Stores a text into "it".
bool SetIt(KyVariableExpression *p_it, KyEvalContext &x_context, const KyStringSlice &p_text) {
  // x_context serves as the carrier: the text is copied into it and then stored from it. Whatever
  // a caller still needs from x_context must have been copied out before this call.
  if (p_it == nullptr) return false;
  if (!x_context.copyslice(p_text)) return false;
  return p_it->set(x_context, false);
}

// The line feed goes before each name except the first, so "a" and "b" become "a", line feed, "b"
// with none at the end. Whether a name is the first is told by the collected text still being
// empty.
bool AppendName(void *p_data, const char *p_name) {
  KyEvalContext &t_names = *static_cast<KyEvalContext *>(p_data);
  if (!t_names.isempty() && !t_names.appendchar('\n')) return false;
  return t_names.appendcstring(p_name);
}

// What one extraction hands from piece to piece.
struct Extraction {
  KyObjectHandle *target;  // weak: the object may go while its handlers run
  // Borrowed from the text that payload extract owns, which outlives the extraction.
  const char *item;
  KyStream *file;  // null: the bytes go into "it"
  KyVariableExpression *it;
  KyEvalContext *context;
  // May be null when the name could not be created; TakePiece then sends no progress, and the
  // extraction goes on.
  KyName *message;
};

// Adds the piece to the value inside the variable instead of storing a whole new text, so pieces
// gather in order. This relies on payload extract having emptied "it" before the first piece.
bool AppendToIt(Extraction &x_extraction, const uint8_t *p_bytes, uint32_t p_count) {
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_value = nullptr;
  if (x_extraction.it == nullptr ||
      !x_extraction.it->evalcontainer(*x_extraction.context, t_variable, t_value) || t_value == nullptr)
    return false;
  // The length travels with the bytes, so a zero byte inside an item does not end the piece.
  if (!t_value->appendtext(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), p_count))) return false;
  // The value was changed in place, without going through the variable's own set, so the variable
  // is synchronized afterwards. A container that yields no variable skips this.
  if (t_variable != nullptr) t_variable->synchronize(*x_extraction.context, true);
  return true;
}

// Receives the pieces of one item: the bytes are stored first and the progress is sent after, so a
// handler never hears of bytes that failed to be stored. A piece of zero bytes stores nothing but
// still sends a message.
bool TakePiece(void *p_data, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_done, uint32_t p_total) {
  Extraction &t_extraction = *static_cast<Extraction *>(p_data);
  if (t_extraction.file == nullptr) {
    if (p_count > 0 && !AppendToIt(t_extraction, p_bytes, p_count)) return false;
  } else if (p_count > 0 && KyStreamWrite(p_bytes, 1, p_count, t_extraction.file) != kKyStreamDone) {
    return false;
  }
  // Asked again for each piece, because the handler run for an earlier piece may have deleted the
  // object. Without the exists test, get would be used on an object that is gone.
  if (t_extraction.target != nullptr && t_extraction.target->exists() && t_extraction.message != nullptr) {
    // Sixteen characters are enough: the largest 32-bit number, 4294967295, takes ten digits and
    // the closing zero.
    char t_done[16], t_total[16];
    // p_done counts the bytes before this piece, so the piece is added: 8192 done and a piece of
    // 4096 report 12288.
    snprintf(t_done, sizeof(t_done), "%u", p_done + p_count);
    snprintf(t_total, sizeof(t_total), "%u", p_total);
    // The handler's outcome does not change the extraction.
    t_extraction.target->get()->messagewiththreestrings(t_extraction.message,
                                                         KyStringSliceFromCString(t_extraction.item),
                                                         KyStringSliceFromCString(t_done),
                                                         KyStringSliceFromCString(t_total));
  }
  return true;
}

// Archives closed by a "payloadProgress" handler while an extraction still
// reads them; they are closed when the outermost extraction ends.
uint32_t s_extracting = 0;
// Entries are added by KyInternalPayloadReset while s_extracting is above zero, and CloseRetired
// empties the list when it returns to zero.
KyPayloadArchive **s_retired = nullptr;
size_t s_retired_count = 0;

// May run only when no extraction is left, since an entry may be the archive that one is still
// reading. Pointer and count are reset together so that the next retirement starts from an empty
// list.
void CloseRetired() {
  for (size_t i = 0; i < s_retired_count; i++) KyPayloadArchiveClose(s_retired[i]);
  KyMemoryFree(s_retired);
  s_retired = nullptr;
  s_retired_count = 0;
}

}  // namespace

// The subtraction drops the closing null row: 13 rows give 12 verbs. A new verb only needs a row
// before that one.
void KyInternalInstallVerbs() {
  Kyinternalverbs = kVerbs;
  Kyinternalverbcount = sizeof(kVerbs) / sizeof(kVerbs[0]) - 1;
}

// With no extraction running the archive is closed at once. During one it moves to the retired
// list and Kypayload becomes null, so a progress handler can close the payload, and even open
// another, while the outer extraction goes on reading the old one.
void KyInternalPayloadReset() {
  if (Kypayload == nullptr) return;
  if (s_extracting > 0) {
    // The resize works on a copy of the count, so s_retired_count grows only together with a
    // stored entry.
    size_t t_count = s_retired_count;
    if (KyMemoryResizeArray(t_count + 1, s_retired, t_count)) {
      s_retired[s_retired_count++] = Kypayload;
      Kypayload = nullptr;
    }
    // Out of memory: the archive stays open rather than vanish under the
    // extraction.
    return;
  }
  KyPayloadArchiveClose(Kypayload);
  Kypayload = nullptr;
}

// ---------------------------------------------------------------------------
// payload open

KyParseStatus KyInternalPayloadOpen::parse(KyScriptCursor &p_cursor) {
  // Only the presence of a further token matters here, not its kind. With none, m_file stays null,
  // which makes exec look for the payload in the executable.
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  // The token was read only to see whether one is there; it is given back so that the expression
  // parser sees the argument from its start.
  p_cursor.backup();
  return ParseArgument(p_cursor, m_file, 0);
}

// With an archive already open this does nothing, even when another file is named; a script that
// wants to switch must close first. Otherwise the source is the named file or, without one, the
// program's own section.
KyExecStatus KyInternalPayloadOpen::exec(KyEvalContext &x_context) {
  if (Kypayload != nullptr) return kKyExecStatusNormal;
  if (m_file != nullptr) {
    KyOwnedBlock<char> t_path;
    if (!EvalText(m_file.get(), x_context, t_path)) return kKyExecStatusError;
    if (!KyPayloadArchiveOpenFile(t_path.get(), Kypayload)) {
      // After a failure the pointer is put back to null, because the other verbs take any other
      // value for an open archive.
      Kypayload = nullptr;
      // Two kinds of failure are told apart: a file that cannot be loaded ends the statement with
      // an error, while one that loads but does not open as a payload only leaves a text in the
      // result for the script to test.
      if (KyPayloadGetError() == kKyPayloadErrorFile) {
        KyResultSetText(kKyPayloadResultCannotLoadFile);
        return kKyExecStatusError;
      }
      KyResultSetText(kKyPayloadResultCannotOpen);
      return kKyExecStatusNormal;
    }
    KyResultClear();
    return kKyExecStatusNormal;
  }
  uint64_t t_length = 0;
  const uint8_t *t_section = KyInstallerFindSection(".payload", t_length);
  if (t_section == nullptr) {
    KyResultSetText(kKyPayloadResultNotFound);
    return kKyExecStatusNormal;
  }
  // The section's pages are given back as items are extracted.
  const void *t_mapping;
  size_t t_mapping_length;
  KyHostElfOwnSectionMapping(t_section, t_mapping, t_mapping_length);
  if (!KyPayloadArchiveOpenSection(t_section, t_length, Kypayload, t_mapping, t_mapping_length)) {
    // A section that is there but holds no payload gets the same text as a missing section.
    Kypayload = nullptr;
    KyResultSetText(KyPayloadGetError() == kKyPayloadErrorNoPayload ? kKyPayloadResultNotFound
                                                               : kKyPayloadResultCannotOpen);
    return kKyExecStatusNormal;
  }
  // Item data is read from the program's file rather than faulted in.
  uint64_t t_offset;
  // This step is optional. If the offset is not found or the program's file cannot be opened, the
  // archive stays open and the statement still succeeds.
  if (KyHostElfOwnSectionOffset(t_section, t_offset)) {
    // /proc/self/exe leads to the running program even after its file was renamed or replaced, so
    // the offsets still match. Close-on-exec keeps the handle out of programs started later.
    int t_handle = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (t_handle >= 0) KyPayloadArchiveReadFrom(Kypayload, t_handle, t_offset + 4);
  }
  KyResultClear();
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// payload close

KyExecStatus KyInternalPayloadClose::exec(KyEvalContext &) {
  // The archive owns the mapping of a payload file and gives it back.
  KyInternalPayloadReset();
  // Closing with nothing open is no error, and the result is not touched.
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// payload list

KyParseStatus KyInternalPayloadList::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return parseitvariable(p_cursor, m_it);
}

// The names are gathered in a value of their own, apart from x_context, because SetIt overwrites
// x_context while storing them.
KyExecStatus KyInternalPayloadList::exec(KyEvalContext &x_context) {
  if (Kypayload == nullptr) {
    KyResultSetText(kKyPayloadResultNotOpen);
    return kKyExecStatusNormal;
  }
  KyEvalContext t_names;
  // Starting from an empty text means that an archive without items puts an empty text into "it".
  t_names.setstaticcstring("");
  if (!KyPayloadArchiveList(Kypayload, AppendName, &t_names) || !t_names.ensurestring() ||
      !SetIt(m_it.get(), x_context, t_names.getstring()))
    return kKyExecStatusError;
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// payload describe

KyParseStatus KyInternalPayloadDescribe::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (ParseArgument(p_cursor, m_item, kKyParseErrorInternalBadArgument) != kKyParseStatusNormal)
    return kKyParseStatusError;
  return parseitvariable(p_cursor, m_it);
}

// The argument is evaluated before the archive is looked at, so a bad argument is an error even
// when no payload is open. "it" is set only when the item was found.
KyExecStatus KyInternalPayloadDescribe::exec(KyEvalContext &x_context) {
  KyOwnedBlock<char> t_item;
  if (!EvalText(m_item.get(), x_context, t_item)) {
    KyExecErrorAdd(kKyErrorInternalBadArgument, m_line, m_column);
    return kKyExecStatusError;
  }
  KyExecStatus t_status = kKyExecStatusNormal;
  KyPayloadItemInfo t_info;
  if (Kypayload == nullptr) {
    KyResultSetText(kKyPayloadResultNotOpen);
  } else if (!KyPayloadArchiveDescribe(Kypayload, t_item.get(), t_info)) {
    KyResultSetText(kKyPayloadResultDescribeFailed);
  } else {
    char t_text[48];
    // The places between the commas have fixed meanings, and the first, fourth and sixth stay
    // empty. A checksum of 305419896, 1000 bytes unpacked and 400 packed give
    // ",305419896,1000,,400,". Three ten-digit numbers, five commas and the closing zero take 36
    // of the 48 characters.
    snprintf(t_text, sizeof(t_text), ",%u,%u,,%u,", t_info.crc32, t_info.uncompressedsize, t_info.compressedsize);
    if (!SetIt(m_it.get(), x_context, KyStringSliceFromCString(t_text))) t_status = kKyExecStatusError;
  }
  return t_status;
}

// ---------------------------------------------------------------------------
// payload extract

KyParseStatus KyInternalPayloadExtract::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (ParseArgument(p_cursor, m_item, kKyParseErrorInternalBadArgument) != kKyParseStatusNormal)
    return kKyParseStatusError;
  // There are three outcomes: an error ends the parse, a "to" that was taken requires a file after
  // it, and anything else leaves m_file null, so that the item goes into "it".
  KyParseStatus t_status = SkipTo(p_cursor);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal &&
      ParseArgument(p_cursor, m_file, kKyParseErrorInternalBadArgument) != kKyParseStatusNormal)
    return kKyParseStatusError;
  return parseitvariable(p_cursor, m_it);
}

// The cases are tested in a fixed order: payload open, "it" emptied, name acceptable, folder, then
// file or "it". Both arguments are copied out first, since SetIt and the handlers' work may change
// x_context.
KyExecStatus KyInternalPayloadExtract::exec(KyEvalContext &x_context) {
  KyOwnedBlock<char> t_item_text;
  KyOwnedBlock<char> t_path_text;
  if (!EvalText(m_item.get(), x_context, t_item_text) ||
      (m_file != nullptr && !EvalText(m_file.get(), x_context, t_path_text))) {
    KyExecErrorAdd(kKyErrorInternalBadArgument, m_line, m_column);
    return kKyExecStatusError;
  }
  const char *t_item = t_item_text.get();
  const char *t_path = t_path_text.get();
  KyExecStatus t_status = kKyExecStatusNormal;
  if (Kypayload == nullptr) {
    KyResultSetText(kKyPayloadResultNotOpen);
  } else if (!SetIt(m_it.get(), x_context, KyStringSliceFromCString(""))) {
    t_status = kKyExecStatusError;
  } else if (t_path != nullptr && !KyPayloadNameIsSafe(t_item)) {
    // The script puts the item under its folder by name: "../x" would land
    // outside it.
    KyResultSetText(kKyPayloadResultUnsafeName);
  } else if (t_path != nullptr && KyPayloadNameIsFolder(t_item)) {
    // For a folder item nothing is extracted and no progress is sent. A path that is already there
    // counts as success, so the same payload can be unpacked twice.
    if (KySystemCreateFolder(t_path) || KySystemFileExists(t_path, false))
      KyResultClear();
    else
      KyResultSetText(kKyPayloadResultCannotOpenFile);
  } else {
    // A file is written beside its target and takes its place only when
    // the item came out whole and checked.
    KyReplacementFile t_file;
    if (t_path != nullptr && !t_file.begin(t_path)) {
      KyResultSetText(kKyPayloadResultCannotOpenFile);
    } else {
      KyName *t_message = nullptr;
      KyNameCreateWithCString("payloadProgress", t_message);
      // Without a target object no progress is sent. The handle taken here is released once the
      // extraction is over.
      Extraction t_extraction = {Kytarget != nullptr ? Kytarget->gethandle() : nullptr,
                                 t_item,
                                 t_path != nullptr ? t_file.stream() : nullptr,
                                 m_it.get(),
                                 &x_context,
                                 t_message};
      s_extracting++;
      // The archive pointer is handed over at the call, so a handler that changes Kypayload does
      // not change which archive this extraction reads.
      bool t_done = KyPayloadArchiveExtract(Kypayload, t_item, TakePiece, &t_extraction);
      // A handler may itself run an extraction. When the inner one ends the count falls from 2 to
      // 1 and nothing is closed, since the outer one may still read a retired archive; only the
      // fall to 0 closes them.
      if (--s_extracting == 0) CloseRetired();
      KyObjectHandleRelease(t_extraction.target);
      KyNameRelease(t_message);
      // The target is replaced only after a complete extraction, and a failed replacement is
      // reported like a failed extraction. Extraction into "it" has no such step: pieces added
      // before a failure stay there.
      if (t_done && t_path != nullptr) t_done = t_file.commit();
      if (t_done)
        KyResultClear();
      else
        KyResultSetText(kKyPayloadResultExtractFailed);
    }
  }
  return t_status;
}

// ---------------------------------------------------------------------------
// payload patch

KyParseStatus KyInternalPayloadPatch::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // Both joining words are required here, so a "to" that is merely absent fails the parse, unlike
  // in payload extract.
  if (ParseArgument(p_cursor, m_patch, 0) != kKyParseStatusNormal || SkipTo(p_cursor) != kKyParseStatusNormal ||
      ParseArgument(p_cursor, m_base, 0) != kKyParseStatusNormal || SkipInto(p_cursor) != kKyParseStatusNormal ||
      ParseArgument(p_cursor, m_file, 0) != kKyParseStatusNormal)
    return kKyParseStatusError;
  return kKyParseStatusNormal;
}

// Each failure, even an argument that does not evaluate, is told through the result, and the
// status is normal throughout. The three texts are copied out one by one, as each evaluation
// reuses x_context.
KyExecStatus KyInternalPayloadPatch::exec(KyEvalContext &x_context) {
  KyOwnedBlock<char> t_patch;
  KyOwnedBlock<char> t_base;
  KyOwnedBlock<char> t_path;
  bool t_evaluated = EvalText(m_patch.get(), x_context, t_patch) && EvalText(m_base.get(), x_context, t_base) &&
                     EvalText(m_file.get(), x_context, t_path);
  if (!t_evaluated)
    KyResultSetText(kKyPayloadResultPatchFailed);
  else if (Kypayload == nullptr)
    KyResultSetText(kKyPayloadResultNotOpen);
  else if (!KyPayloadArchivePatch(Kypayload, t_patch.get(), t_base.get(), t_path.get()))
    KyResultSetText(kKyPayloadResultPatchFailed);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// listTasksWithModule, canDeleteKey, canDeleteFile

KyParseStatus KyInternalOneArgument::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return ParseArgument(p_cursor, m_argument, 0);
}

KyExecStatus KyInternalListTasksWithModule::exec(KyEvalContext &x_context) {
  KyOwnedBlock<char> t_module;
  if (!EvalText(m_argument.get(), x_context, t_module)) return kKyExecStatusError;
  KyOwnedBlock<char> t_lines(KyInstallerListTasksWithModule(t_module.get()));
  t_module.reset();
  // Null stands for a lack of memory, not for an empty answer: with no process using the module
  // the statement succeeds with an empty result.
  if (t_lines == nullptr) return kKyExecStatusError;
  SetResultCopy(t_lines.get());
  return kKyExecStatusNormal;
}

KyExecStatus KyInternalCanDeleteKey::exec(KyEvalContext &x_context) {
  return AnswerForText(m_argument.get(), x_context, KyInstallerCanDeleteKey);
}

KyExecStatus KyInternalCanDeleteFile::exec(KyEvalContext &x_context) {
  return AnswerForText(m_argument.get(), x_context, KyInstallerCanDeleteFile);
}

// ---------------------------------------------------------------------------
// showBalloon, bounce, bounceCancel

KyParseStatus KyInternalShowBalloon::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // No word separates the two arguments. A comma between them would be taken into the title's
  // expression and leave nothing for the text.
  if (ParseArgument(p_cursor, m_title, 0) != kKyParseStatusNormal) return kKyParseStatusError;
  return ParseArgument(p_cursor, m_text, 0);
}

// Both arguments are evaluated although no balloon appears, so their side effects and errors are
// the same as if one did.
KyExecStatus KyInternalShowBalloon::exec(KyEvalContext &x_context) {
  KyOwnedBlock<char> t_title;
  KyOwnedBlock<char> t_text;
  bool t_evaluated = EvalText(m_title.get(), x_context, t_title) && EvalText(m_text.get(), x_context, t_text);
  if (t_evaluated) KyInstallerShowBalloon(t_title.get(), t_text.get());
  return t_evaluated ? kKyExecStatusNormal : kKyExecStatusError;
}

// Takes no argument and hands over to the mode's hook, which is empty in installer/mode_hooks.cpp,
// so the verb succeeds without effect.
KyExecStatus KyInternalBounce::exec(KyEvalContext &) {
  KyModeBounce();
  return kKyExecStatusNormal;
}

KyExecStatus KyInternalBounceCancel::exec(KyEvalContext &) {
  KyModeBounceCancel();
  return kKyExecStatusNormal;
}
