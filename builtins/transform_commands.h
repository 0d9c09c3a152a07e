// The image transform commands:
//
//   flip ["image" object] ("horizontal" | "left" | "right" | "vertical" | "up" | "down")
//   rotate ["image" object] ["by"] angle
//   crop ["image" object] ["to"] rectangle
//
// An image showing a file or URL is never changed: flip toggles how it is
// shown, rotate and crop refuse it. Without an image the commands act on
// nothing (the painted selection belongs to the paint tools).
#ifndef KY_BUILTINS_TRANSFORM_COMMANDS_H
#define KY_BUILTINS_TRANSFORM_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/statement.h"

// Parse errors.
enum : uint16_t {
  kKyParseErrorCropBadImage = 72,
  kKyParseErrorCropBadRectangle = 73,
  kKyParseErrorFlipBadImage = 133,
  kKyParseErrorFlipNoDirection = 134,
  kKyParseErrorRotateBadImage = 352,
  kKyParseErrorRotateBadAngle = 353,
};

// Execution errors.
enum : uint16_t {
  kKyErrorCropNoImage = 135,
  kKyErrorCropNotImage = 136,  // or it shows a file
  kKyErrorCropBadRectangle = 137,
  kKyErrorCropNotRectangle = 138,
  kKyErrorFlipNoImage = 210,
  kKyErrorFlipNotImage = 211,
  kKyErrorRotateNoImage = 513,
  kKyErrorRotateNotImage = 514,  // or it shows a file
  kKyErrorRotateBadAngle = 515,
};

class KyImageTransform : public KyStatement {
 protected:
  // An "image" or "img" word starts the object reference, which is read
  // from that word on; anything else is given back.
  KyParseStatus parseimage(KyScriptCursor &p_cursor, uint16_t p_error);
  // The image named, or an error.
  KyExecStatus findimage(KyEvalContext &x_context, uint16_t p_missing, uint16_t p_not_image, KyObject *&r_image);

  std::unique_ptr<KyChunk> m_image;
};

class KyFlip : public KyImageTransform {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  bool m_horizontal = true;
};

class KyRotate : public KyImageTransform {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_angle;
};

class KyCrop : public KyImageTransform {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_rectangle;
};

// The angle rounded half away from zero and brought into 0 ... 359.
uint32_t KyRotateNormalizeAngle(double p_angle);

void KyTransformCommandsRegisterStatements();

#endif
