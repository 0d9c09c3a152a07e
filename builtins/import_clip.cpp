/*
 * Brings a sound or movie file into the default stack as a new clip. Permission and the stack's
 * state are checked before the path is evaluated and the file opened; a clip without a parent then
 * reads the stream and joins the stack once the read has succeeded. A failure adds an execution
 * error and leaves the stack without a new clip.
 */
#include "builtins/import_clip.h"

#include <memory>
#include <string>

#include "builtins/import_command.h"
#include "controls/audio_clip.h"
#include "controls/video_clip.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/stream.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "script/property.h"
#include "services/files.h"
#include "services/security.h"

namespace {

// Reads the clip from the stream; false when it cannot.
bool ImportInto(KyObject *p_clip, uint16_t p_format, const char *p_path, KyStream *p_stream) {
  // The caller creates the object by this same format test, which is what makes the casts match.
  if (p_format == kKyImportFormatAudioClip) return static_cast<KyAudioClip *>(p_clip)->import(p_path, p_stream);
  return static_cast<KyVideoClip *>(p_clip)->import(p_path, p_stream);
}

}  // namespace

KyExecStatus KyImportClipFromFile(uint16_t p_format, KyExpression *p_path, KyEvalContext &x_context, uint16_t p_line,
                                  uint16_t p_column) {
  if (!KySecureModeIsAllowed(kKySecurityDisk)) {
    KyExecErrorAdd(kKyErrorPropertyDiskDisallowed, p_line, p_column);
    return kKyExecStatusError;
  }
  if (Kydefaultstack == nullptr || Kydefaultstack->cantmodify()) {
    KyExecErrorAdd(kKyErrorImportCantModify, p_line, p_column);
    return kKyExecStatusError;
  }
  if (!p_path->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorImportBadExpression, p_line, p_column);
    return kKyExecStatusError;
  }
  // A copy gives the terminated string that opening needs, and t_token points into it for the
  // errors below.
  const std::string t_path(x_context.getstring().chars, x_context.getstring().length);
  const KyStringSlice t_token = KyStringSliceMake(t_path.data(), static_cast<uint32_t>(t_path.size()));
  KyStream *t_stream = KySystemOpenFile(t_path.c_str(), "rb", true, 0);
  if (t_stream == nullptr) {
    KyExecErrorAdd(kKyErrorImportCantOpen, p_line, p_column, t_token);
    return kKyExecStatusError;
  }
  std::unique_ptr<KyObject> t_clip(p_format == kKyImportFormatAudioClip
                                       ? static_cast<KyObject *>(KyAudioClipNew(nullptr))
                                       : static_cast<KyObject *>(KyVideoClipNew(nullptr)));
  const bool t_read = t_clip != nullptr && ImportInto(t_clip.get(), p_format, t_path.c_str(), t_stream);
  // Closed before the outcome is looked at, so both ways out release it.
  KyStreamClose(t_stream);
  if (!t_read) {
    KyExecErrorAdd(kKyErrorImportFailed, p_line, p_column, t_token);
    return kKyExecStatusError;
  }
  // Ownership passes to the stack here; until then the unique_ptr deletes the clip on failure.
  if (p_format == kKyImportFormatAudioClip)
    Kydefaultstack->appendaudioclip(t_clip.release());
  else
    Kydefaultstack->appendvideoclip(t_clip.release());
  return kKyExecStatusNormal;
}
