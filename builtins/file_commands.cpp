// delete (file-system forms), rename, launch, load, unload and post.
#include "builtins/file_commands.h"

#include "builtins/io_commands.h"
#include "builtins/owned_text.h"
#include "builtins/statement_classes.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "objects/selection.h"
#include "objects/url_messages.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/files.h"
#include "services/open_files.h"
#include "services/processes.h"
#include "services/security.h"
#include "text/field.h"

namespace {

const char kCantDelete[] = "can't delete that file";
const char kCantRename[] = "can't rename file";
const char kProcessAlreadyOpen[] = "process is already open";

KyParseStatus ParseRequired(KyScriptCursor &p_cursor, uint16_t p_error, std::unique_ptr<KyExpression> &r_expression) {
  if (KyIoParseExpression(p_cursor, r_expression) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_error, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Skips the first of the words that comes next, if any.
KyParseStatus SkipOneOf(KyScriptCursor &p_cursor, const char *const *p_words, uint32_t p_count, bool &r_skipped) {
  r_skipped = false;
  for (uint32_t i = 0; i < p_count; i++) {
    KyParseStatus t_status = KyIoSkipWord(p_cursor, p_words[i]);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal) {
      r_skipped = true;
      break;
    }
  }
  return kKyParseStatusNormal;
}

// Deletes a file, closing it first when a script has it open.
bool DeleteFile(const char *p_path) {
  KyFileClose(KyStringSliceFromCString(p_path));
  return KySystemDeleteFile(p_path);
}

// The rest of the URL after a caseless prefix, when at least one byte
// follows it.
bool AfterPrefix(const KyStringSlice &p_url, const char *p_prefix, KyStringSlice &r_rest) {
  KyStringSlice t_prefix = KyStringSliceFromCString(p_prefix);
  if (p_url.length <= t_prefix.length) return false;
  KyStringSlice t_head = {p_url.chars, t_prefix.length};
  if (!t_head.isequalto(t_prefix)) return false;
  r_rest = KyStringSlice{p_url.chars + t_prefix.length, p_url.length - t_prefix.length};
  return true;
}

bool IsUrlByte(uint8_t p_byte) {
  if ((p_byte >= 'a' && p_byte <= 'z') || (p_byte >= 'A' && p_byte <= 'Z') || (p_byte >= '0' && p_byte <= '9'))
    return true;
  static const char kKept[] = "-_.+%,/?:@&=#";
  for (const char *t_kept = kKept; *t_kept != '\0'; t_kept++)
    if (p_byte == static_cast<uint8_t>(*t_kept)) return true;
  return false;
}

// The words that introduce the variable form.
bool IsDeclarationWord(const KyStringSlice &p_word) {
  for (const char *t_word : {"local", "global", "variable", "var", "constant"})
    if (p_word.isequalto(KyStringSliceFromCString(t_word))) return true;
  return false;
}

}  // namespace

char *KyLaunchEscapeUrl(const KyStringSlice &p_url) {
  static const char kHex[] = "0123456789ABCDEF";
  char *t_text;
  if (!KyMemoryAllocate(size_t(p_url.length) * 3 + 1, t_text)) return nullptr;
  size_t t_at = 0;
  for (uint32_t i = 0; i < p_url.length; i++) {
    uint8_t t_byte = static_cast<uint8_t>(p_url.chars[i]);
    if (IsUrlByte(t_byte) && !(i == 0 && t_byte == '-')) {
      t_text[t_at++] = static_cast<char>(t_byte);
      continue;
    }
    t_text[t_at++] = '%';
    t_text[t_at++] = kHex[t_byte >> 4];
    t_text[t_at++] = kHex[t_byte & 15];
  }
  t_text[t_at] = '\0';
  return t_text;
}

// ---------------------------------------------------------------------------
// delete

KyParseStatus KyClear::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    KyStringSlice t_word = p_cursor.gettokenbuffer();
    if (t_word.isequalexact(KyStringSliceFromCString("file")))
      m_form = kFormFile;
    else if (t_word.isequalexact(KyStringSliceFromCString("folder")) ||
             t_word.isequalexact(KyStringSliceFromCString("directory")))
      m_form = kFormFolder;
    else if (t_word.isequalexact(KyStringSliceFromCString("url")))
      m_form = kFormUrl;
    else if (IsDeclarationWord(t_word))
      return parsevariable(p_cursor);
    else if (t_word.isequalexact(KyStringSliceFromCString("session"))) {
      m_session = true;
      m_form = kFormSelection;
      return kKyParseStatusNormal;
    }
  }
  if (m_form == kFormOther) {
    if (t_status == kKyParseStatusNormal) p_cursor.backup();
    if (parseobjects(p_cursor)) return kKyParseStatusNormal;
    m_form = kFormSelection;
    return kKyParseStatusNormal;
  }
  return ParseRequired(p_cursor, kKyParseErrorDeletePath, m_path);
}

KyParseStatus KyClear::parsevariable(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier ||
      p_cursor.findvariable(p_cursor.gettokenname(), m_variable) != kKyParseStatusNormal ||
      m_variable->parsesubscripts(p_cursor) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDeleteVariable, p_cursor);
    return kKyParseStatusError;
  }
  m_form = kFormVariable;
  return kKyParseStatusNormal;
}

// An object list tried without reporting errors. A bare variable stays in
// it: its value may name the object to delete.
bool KyClear::parseobjects(KyScriptCursor &p_cursor) {
  KyScriptCursor t_start(p_cursor);
  std::unique_ptr<KyChunk> t_list;
  bool t_parsed;
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_parsed = parseobjectlist(p_cursor, true, t_list) == kKyParseStatusNormal && t_list != nullptr;
  }
  if (!t_parsed) {
    p_cursor.copyposition(t_start);
    return false;
  }
  m_objects = std::move(t_list);
  m_form = kFormObjects;
  return true;
}

KyExecStatus KyClear::execobjects(KyEvalContext &x_context) {
  for (KyChunk *t_chunk = m_objects.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext())
    if (!t_chunk->del(x_context)) {
      KyExecErrorAdd(kKyErrorDeleteChunk, m_line, m_column);
      return kKyExecStatusError;
    }
  return kKyExecStatusNormal;
}

KyExecStatus KyClear::exec(KyEvalContext &x_context) {
  switch (m_form) {
    case kFormObjects:
      return execobjects(x_context);
    case kFormFile:
    case kFormFolder:
      return execpath(x_context);
    case kFormUrl:
      return execurl(x_context);
    case kFormVariable:
      m_variable->dodelete(x_context);
      return kKyExecStatusNormal;
    case kFormSelection:
      return execselection(x_context);
    default:
      KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("delete"));
      return kKyExecStatusError;
  }
}

// The active field's selected text, else the selected controls; the
// painted selection of an image comes with images.
KyExecStatus KyClear::execselection(KyEvalContext &) {
  if (KyField *t_field = KyField::getactive()) {
    if (t_field->deleteselection(false)) t_field->textchanged();
    return kKyExecStatusNormal;
  }
  if (m_session) {
    KyExecErrorAdd(kKyErrorDeleteSession, m_line, m_column);
    return kKyExecStatusError;
  }
  if (Kyselected != nullptr) Kyselected->deleteobjects();
  return kKyExecStatusNormal;
}

KyExecStatus KyClear::execpath(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_path.get(), x_context)) {
    KyExecErrorAdd(kKyErrorDeletePath, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!KySecureModeCheckDisk(m_line, m_column)) return kKyExecStatusError;
  const char *t_path = x_context.getcstring();
  bool t_file = m_form == kFormFile;
  bool t_done = false;
  if (t_path != nullptr && KySystemFileExists(t_path, t_file))
    t_done = t_file ? DeleteFile(t_path) : KySystemDeleteFolder(t_path);
  if (t_done)
    KyResultClear();
  else
    KyResultSetText(kCantDelete);
  return kKyExecStatusNormal;
}

KyExecStatus KyClear::execurl(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_path.get(), x_context)) {
    KyExecErrorAdd(kKyErrorDeletePath, m_line, m_column);
    return kKyExecStatusError;
  }
  KyStringSlice t_url = x_context.getstring();
  KyStringSlice t_rest;
  if (AfterPrefix(t_url, "file:", t_rest) || AfterPrefix(t_url, "binfile:", t_rest)) {
    if (!KySecureModeCheckDisk(m_line, m_column)) return kKyExecStatusError;
    KyOwnedBlock<char> t_path = KyOwnedCStringFromSlice(t_rest);
    if (t_path == nullptr) {
      KyResultSetText(kCantDelete);
      return kKyExecStatusNormal;
    }
    // A folder is never deleted through a file URL.
    bool t_done = KySystemFileExists(t_path.get(), true) && DeleteFile(t_path.get());
    t_path.reset();
    if (t_done)
      KyResultClear();
    else
      KyResultSetText(kCantDelete);
    return kKyExecStatusNormal;
  }
  if (AfterPrefix(t_url, "resfile:", t_rest)) {
    KySystemNotSupported();
    return kKyExecStatusNormal;
  }
  KyUrlSendDelete(x_context.getobject(), t_url);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// rename

KyParseStatus KyRename::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  static const char *const kFileWord[] = {"file"};
  static const char *const kFolderWords[] = {"folder", "directory"};
  bool t_skipped;
  if (SkipOneOf(p_cursor, kFileWord, 1, t_skipped) != kKyParseStatusNormal ||
      SkipOneOf(p_cursor, kFolderWords, 2, t_skipped) != kKyParseStatusNormal)
    return kKyParseStatusError;
  if (KyIoParseExpression(p_cursor, m_old) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRename, p_cursor);
    return kKyParseStatusError;
  }
  if (KyIoSkipWord(p_cursor, "to") == kKyParseStatusError) return kKyParseStatusError;
  return ParseRequired(p_cursor, kKyParseErrorRename, m_new);
}

KyExecStatus KyRename::exec(KyEvalContext &x_context) {
  if (!KySecureModeCheckDisk(m_line, m_column)) return kKyExecStatusError;
  if (!KyIoEvalText(m_old.get(), x_context)) {
    KyExecErrorAdd(kKyErrorRenameOld, m_line, m_column);
    return kKyExecStatusError;
  }
  char *t_old;
  if (!KyCStringClone(x_context.getcstring(), t_old)) {
    KyResultSetText(kCantRename);
    return kKyExecStatusNormal;
  }
  KyOwnedBlock<char> t_old_owned(t_old);
  if (!KyIoEvalText(m_new.get(), x_context)) {
    KyExecErrorAdd(kKyErrorRenameNew, m_line, m_column);
    return kKyExecStatusError;
  }
  const char *t_new = x_context.getcstring();
  // The system's rename never replaces what is at the new path.
  if (t_new != nullptr && KySystemRenameFile(t_old, t_new))
    KyResultClear();
  else
    KyResultSetText(kCantRename);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// launch

KyParseStatus KyLaunch::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "document");
  if (t_status == kKyParseStatusNoMatch) {
    t_status = KyIoSkipWord(p_cursor, "url");
    if (t_status == kKyParseStatusNormal) m_url = true;
  }
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) return ParseRequired(p_cursor, kKyParseErrorLaunch, m_document);
  if (ParseRequired(p_cursor, kKyParseErrorLaunch, m_application) != kKyParseStatusNormal)
    return kKyParseStatusError;
  t_status = KyIoSkipWord(p_cursor, "with");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    m_document = std::move(m_application);
    return ParseRequired(p_cursor, kKyParseErrorLaunch, m_application);
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyLaunch::exec(KyEvalContext &x_context) {
  if (!KySecureModeIsAllowed(kKySecurityProcess)) {
    KyExecErrorAdd(kKyErrorProcessDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  char *t_document = nullptr;
  if (m_document != nullptr) {
    if (!KyIoEvalText(m_document.get(), x_context)) {
      KyExecErrorAdd(kKyErrorLaunchValue, m_line, m_column);
      return kKyExecStatusError;
    }
    t_document = m_url ? KyLaunchEscapeUrl(x_context.getstring()) : nullptr;
    if (!m_url && !KyCStringClone(x_context.getcstring(), t_document)) t_document = nullptr;
    if (t_document == nullptr) {
      KyResultSetText("no memory");
      return kKyExecStatusNormal;
    }
  }
  KyOwnedBlock<char> t_document_owned(t_document);
  if (m_application != nullptr) {
    if (!KyIoEvalText(m_application.get(), x_context)) {
      KyExecErrorAdd(kKyErrorLaunchValue, m_line, m_column);
      return kKyExecStatusError;
    }
    uint16_t t_index;
    if (KyProcessFind(x_context.getstring(), t_index))
      KyResultSetText(kProcessAlreadyOpen);
    else
      KyProcessStart(x_context.getstring(), t_document != nullptr ? t_document : "", kKyOpenModeNeither, false);
    return kKyExecStatusNormal;
  }
  if (m_url)
    KySystemLaunchUrl(t_document);
  else
    KySystemLaunchFile(t_document);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// load, unload and post

KyParseStatus KyLoad::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyIoSkipWord(p_cursor, "url") == kKyParseStatusError) return kKyParseStatusError;
  if (ParseRequired(p_cursor, kKyParseErrorLoadUrl, m_url) != kKyParseStatusNormal) return kKyParseStatusError;
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "with");
  if (t_status != kKyParseStatusNormal) return t_status == kKyParseStatusError ? t_status : kKyParseStatusNormal;
  const KyKeywordEntry *t_entry;
  if (KyIoSkipTableWord(p_cursor, kKyKeywordClassModifier, 0, t_entry) == kKyParseStatusError)
    return kKyParseStatusError;
  return ParseRequired(p_cursor, kKyParseErrorLoadMessage, m_message);
}

KyExecStatus KyLoad::exec(KyEvalContext &x_context) {
  KyEvalContext t_message(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
  t_message.setstaticcstring("");
  if (m_message != nullptr && !KyIoEvalText(m_message.get(), t_message)) {
    KyExecErrorAdd(kKyErrorLoadMessage, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!t_message.ownstring() || !KyIoEvalText(m_url.get(), x_context)) {
    KyExecErrorAdd(kKyErrorLoadUrl, m_line, m_column);
    return kKyExecStatusError;
  }
  KyUrlSendLoad(x_context.getobject(), x_context.getstring(), t_message.getstring());
  return kKyExecStatusNormal;
}

KyParseStatus KyUnload::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyIoSkipWord(p_cursor, "url") == kKyParseStatusError) return kKyParseStatusError;
  return ParseRequired(p_cursor, kKyParseErrorUnloadUrl, m_url);
}

KyExecStatus KyUnload::exec(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_url.get(), x_context)) {
    KyExecErrorAdd(kKyErrorUnloadUrl, m_line, m_column);
    return kKyExecStatusError;
  }
  KyUrlSendUnload(x_context.getobject(), x_context.getstring());
  return kKyExecStatusNormal;
}

KyParseStatus KyPost::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (ParseRequired(p_cursor, kKyParseErrorPostData, m_data) != kKyParseStatusNormal) return kKyParseStatusError;
  if (KyIoSkipWord(p_cursor, "to") != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPostNoTo, p_cursor);
    return kKyParseStatusError;
  }
  if (KyIoSkipWord(p_cursor, "url") == kKyParseStatusError) return kKyParseStatusError;
  if (ParseRequired(p_cursor, kKyParseErrorPostUrl, m_url) != kKyParseStatusNormal) return kKyParseStatusError;
  return parseitvariable(p_cursor, m_it);
}

KyExecStatus KyPost::exec(KyEvalContext &x_context) {
  if (!KyIoEvalText(m_data.get(), x_context) || !x_context.ownstring()) {
    KyExecErrorAdd(kKyErrorPostData, m_line, m_column);
    return kKyExecStatusError;
  }
  KyEvalContext t_url(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
  if (!KyIoEvalText(m_url.get(), t_url)) {
    KyExecErrorAdd(kKyErrorPostUrl, m_line, m_column);
    return kKyExecStatusError;
  }
  KyUrlSendPost(x_context.getobject(), x_context.getstring(), t_url.getstring());
  x_context.clear();
  if (Kyurlresult != nullptr) Kyurlresult->getvalue().fetch(x_context, true);
  if (m_it == nullptr || !m_it->set(x_context, false)) return kKyExecStatusError;
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// record

KyParseStatus KyRecord::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyParseStatus t_status = KyIoSkipWord(p_cursor, "pause");
  if (t_status == kKyParseStatusNoMatch) t_status = KyIoSkipWord(p_cursor, "resume");
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    m_pause_or_resume = true;
    return kKyParseStatusNormal;
  }
  if (KyIoSkipWord(p_cursor, "sound") == kKyParseStatusError || KyIoSkipWord(p_cursor, "file") == kKyParseStatusError)
    return kKyParseStatusError;
  return ParseRequired(p_cursor, kKyParseErrorRecord, m_path);
}

KyExecStatus KyRecord::exec(KyEvalContext &) {
  if (!KySecureModeIsAllowed(kKySecurityPrivacy)) {
    KyExecErrorAdd(kKyErrorProcessDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("record"));
  return kKyExecStatusError;
}

void KyFileCommandsRegisterStatements() {
  KyRegisterStatement(kKyStatementRecord, KyStatementMake<KyRecord>);
  KyRegisterStatement(kKyStatementClear, KyStatementMake<KyClear>);
  KyRegisterStatement(kKyStatementRename, KyStatementMake<KyRename>);
  KyRegisterStatement(kKyStatementLaunch, KyStatementMake<KyLaunch>);
  KyRegisterStatement(kKyStatementLoad, KyStatementMake<KyLoad>);
  KyRegisterStatement(kKyStatementUnload, KyStatementMake<KyUnload>);
  KyRegisterStatement(kKyStatementPost, KyStatementMake<KyPost>);
}
