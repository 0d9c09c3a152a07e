/*
 * Reads the image forms of prepare and, when run, has the pictures made ready ahead of drawing.
 * Parsing fills just one of two members, a file path expression or an image reference, and exec
 * chooses its branch by which one is set. A reference that is no image is an error, while a file
 * that cannot be loaded is passed over.
 */
#include "builtins/prepare_command.h"

#include <string>

#include "builtins/io_commands.h"
#include "builtins/snapshot_source.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/variable.h"
#include "images/image.h"
#include "images/image_rep_filename.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keyword_codes.h"

KyParseStatus KyPrepareImage::parse(KyScriptCursor &p_cursor) {
  KyScriptCursor t_start(p_cursor);
  if (!KySnapshotSkipWord(p_cursor, "image")) return kKyParseStatusNoMatch;
  if (KySnapshotSkipWord(p_cursor, "file")) {
    // Only the word "file" right after "image" leads here, so m_image stays null and exec takes
    // the path branch.
    if (KyIoParseExpression(p_cursor, m_file) == kKyParseStatusNormal) return kKyParseStatusNormal;
    KyParseErrorAdd(kKyParseErrorPrepareBadClip, p_cursor);
    return kKyParseStatusError;
  }
  // The reference is read from the word "image" on.
  p_cursor.copyposition(t_start);
  m_image = KyMakeOwned<KyChunk>(false);
  if (m_image == nullptr || m_image->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPrepareBadObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyPrepareImage::exec(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  if (m_image != nullptr) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    // The type is asked for only after getobject succeeds, since t_object is still null otherwise.
    if (m_image->getobject(x_context, t_object, t_part, true) == 0 || t_object->gettype() != kKyObjectTypeImage) {
      KyExecErrorAdd(kKyErrorPrepareBadClip, p_line, p_column);
      return kKyExecStatusError;
    }
    static_cast<KyImage *>(t_object)->prepare();
    return kKyExecStatusNormal;
  }
  KyEvalContext t_path;
  t_path.freshfrom(x_context);
  if (!KyIoEvalText(m_file.get(), t_path)) {
    KyExecErrorAdd(kKyErrorPrepareBadClip, p_line, p_column);
    return kKyExecStatusError;
  }
  // The slice carries a length, so the string copy supplies the terminating NUL that c_str()
  // needs.
  const std::string t_name(t_path.getstring().chars, t_path.getstring().length);
  // A file that cannot be had is no error: the image that names it shows
  // its placeholder when drawn.
  KyImageRep *t_rep = nullptr;
  if (KyImageRepCreateForFilename(t_name.c_str(), Kydefaultstack, t_rep)) {
    KyImageRepPrepare(t_rep, Kydefaultstack != nullptr ? Kydefaultstack->getdevicescale() : 1.0f);
    // Gives back the reference that the create call handed out.
    t_rep->release();
  }
  return kKyExecStatusNormal;
}
