// prepare: loads what a later play or draw needs before it is needed.
//   prepare image *image*        the image's frames decoded at the scale of
//                                its stack, into the image cache
//   prepare image file *path*    the file's frames decoded at the default
//                                stack's scale, for an image that will
//                                name it
// The clip and player forms ("prepare audioClip ...", "prepare videoClip
// ...", a player) parse and fail with 900 until those objects are built;
// they join KyPrepare beside the image forms, which KyPrepareImage holds.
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

class KyPrepare : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyPrepareImage> m_image;
};

void KyPrepareRegisterStatement();

#endif
