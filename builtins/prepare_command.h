// The image forms of prepare, which loads what a later draw needs before it
// is needed (the clip forms are play's, builtins/media_commands.h):
//   prepare image *image*        the image's frames decoded at the scale of
//                                its stack, into the image cache
//   prepare image file *path*    the file's frames decoded at the default
//                                stack's scale, for an image that will
//                                name it
#ifndef KY_BUILTINS_PREPARE_COMMAND_H
#define KY_BUILTINS_PREPARE_COMMAND_H

#include <memory>

#include "script/chunk.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorPrepareBadClip = 274,
  kKyParseErrorPrepareBadObject = 278,
  kKyErrorPrepareBadClip = 391,
};

// The image forms of prepare, read after the word "prepare".
class KyPrepareImage {
 public:
  // No match (nothing read) unless the next word is "image".
  KyParseStatus parse(KyScriptCursor &p_cursor);
  KyExecStatus exec(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column);

 private:
  std::unique_ptr<KyExpression> m_file;
  std::unique_ptr<KyChunk> m_image;
};

#endif
