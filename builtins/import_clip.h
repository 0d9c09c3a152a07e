// import audioClip | videoClip from file *path*: a new clip of the default
// stack from the file's bytes (a sound file, or a movie kept as it is).
#ifndef KY_BUILTINS_IMPORT_CLIP_H
#define KY_BUILTINS_IMPORT_CLIP_H

#include <cstdint>

#include "builtins/import_command.h"
#include "script/exec_status.h"

class KyExpression;
class KyEvalContext;

// The import formats that make clips.
enum : uint16_t {
  kKyImportFormatAudioClip = 1,
  kKyImportFormatVideoClip = 10,
};

inline bool KyImportFormatIsClip(uint16_t p_format) {
  return p_format == kKyImportFormatAudioClip || p_format == kKyImportFormatVideoClip;
}

// Runs the import: 679 without disk access, 264 when the default stack
// cannot be modified, 261 when the path does not evaluate, 262 when the
// file cannot be opened and 263 when it cannot be read as a clip (both
// with the path).
KyExecStatus KyImportClipFromFile(uint16_t p_format, KyExpression *p_path, KyEvalContext &x_context, uint16_t p_line,
                                  uint16_t p_column);

#endif
