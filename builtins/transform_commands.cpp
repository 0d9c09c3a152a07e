// flip, rotate and crop. The pixel work is the image's (images/image.h).
#include "builtins/transform_commands.h"

#include <cmath>

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "images/image.h"
#include "images/image_paint.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/keywords.h"

namespace {

// Skips the next token when it is the word.
void SkipOptionalWord(KyScriptCursor &p_cursor, const char *p_word) {
  KyCharClass t_kind;
  // When no token can be read there is nothing to give back, so this returns without calling
  // backup.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return;
  if (t_kind == kKyCharClassIdentifier && p_cursor.gettokenbuffer().isequalexact(KyStringSliceFromCString(p_word)))
    return;
  // A token that is not the word goes back, so the caller's next parse starts on it; in "rotate
  // 45" the 45 is still there for the angle expression.
  p_cursor.backup();
}

// Records the error against the cursor and hands back the error status, so a parse method can
// report and leave in one return statement.
KyParseStatus ParseFail(uint16_t p_code, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_code, p_cursor);
  return kKyParseStatusError;
}

}  // namespace

uint32_t KyRotateNormalizeAngle(double p_angle) {
  // floor is applied to the magnitude and the sign put back afterwards, so halves move away from
  // zero on both sides: 2.5 gives 3 and -2.5 gives -3.
  const double t_rounded = p_angle < 0.0 ? -std::floor(-p_angle + 0.5) : std::floor(p_angle + 0.5);
  double t_rest = std::fmod(t_rounded, 360.0);
  // fmod keeps the sign of its first argument, so a negative remainder is shifted up by one turn:
  // -90 becomes 270, and -450 leaves -90 and also becomes 270. An infinite or NaN angle leaves
  // NaN, which fails both comparisons in the return and so yields 0 before the cast could see it.
  if (t_rest < 0.0) t_rest += 360.0;
  // fmod of a huge or odd value may land on 360 itself.
  return t_rest >= 0.0 && t_rest < 360.0 ? static_cast<uint32_t>(t_rest) : 0;
}

KyParseStatus KyImageTransform::parseimage(KyScriptCursor &p_cursor, uint16_t p_error) {
  KyCharClass t_kind;
  // Not an error at this point: m_image stays null and the caller goes on to parse its own
  // operand.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return kKyParseStatusNormal;
  const KyKeywordEntry *t_entry = nullptr;
  // t_entry is read only after the lookup has succeeded; the order of the && operands protects the
  // null pointer.
  const bool t_image = p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
                       t_entry->type == kKyTokenTypeChunk && t_entry->which == kKyChunkTypeImage;
  // The token goes back in both cases, because the chunk parser needs to see the image word itself
  // and, without one, the token belongs to the caller's operand.
  p_cursor.backup();
  if (!t_image) return kKyParseStatusNormal;
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal)
    return ParseFail(p_error, p_cursor);
  // Stored only after a complete parse, so a non-null m_image tells exec that an object reference
  // was named and read.
  m_image = std::move(t_chunk);
  return kKyParseStatusNormal;
}

KyExecStatus KyImageTransform::findimage(KyEvalContext &x_context, uint16_t p_missing, uint16_t p_not_image,
                                         KyObject *&r_image) {
  r_image = nullptr;
  uint32_t t_part = 0;
  // m_image is dereferenced unchecked, so callers must test it for null first. The part number is
  // required by the call but not used here.
  if (m_image->getobject(x_context, r_image, t_part, true) == 0 || r_image == nullptr) {
    KyExecErrorAdd(p_missing, m_line, m_column);
    return kKyExecStatusError;
  }
  // This type check is what the static_cast to KyImage in each exec method relies on.
  if (r_image->gettype() != kKyObjectTypeImage) {
    KyExecErrorAdd(p_not_image, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// flip

KyParseStatus KyFlip::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseimage(p_cursor, kKyParseErrorFlipBadImage) != kKyParseStatusNormal) return kKyParseStatusError;
  KyCharClass t_kind;
  const KyKeywordEntry *t_entry = nullptr;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal ||
      p_cursor.lookup(kKyKeywordClassFlip, t_entry) != kKyParseStatusNormal)
    return ParseFail(kKyParseErrorFlipNoDirection, p_cursor);
  // Entries of the flip keyword class carry 1 for the horizontal direction; any other value flips
  // vertically.
  m_horizontal = t_entry->which == 1;
  return kKyParseStatusNormal;
}

namespace {

// The paint selection's painting, when an image shows one.
KyMutableImageRep *SelectionRep() {
  // Null comes back in three cases: no selection image, no edit rep, or an edit rep without a
  // selection. Callers take null to mean there is nothing to do, not an error.
  if (Kypaintselectionimage == nullptr) return nullptr;
  KyMutableImageRep *t_rep = Kypaintselectionimage->geteditrep();
  return t_rep != nullptr && t_rep->hasselection() ? t_rep : nullptr;
}

}  // namespace

KyExecStatus KyFlip::exec(KyEvalContext &x_context) {
  if (m_image == nullptr) {
    // Without an image the paint selection turns over, when there is one.
    KyMutableImageRep *t_rep = SelectionRep();
    if (t_rep != nullptr) t_rep->flipselection(m_horizontal);
    return kKyExecStatusNormal;
  }
  KyObject *t_found = nullptr;
  if (findimage(x_context, kKyErrorFlipNoImage, kKyErrorFlipNotImage, t_found) != kKyExecStatusNormal)
    return kKyExecStatusError;
  KyImage *t_image = static_cast<KyImage *>(t_found);
  // A referenced image takes the toggle and returns early, so flipimage is reached only for images
  // that are not referenced.
  if (t_image->isreferenced()) {
    t_image->toggleflip(m_horizontal);
    return kKyExecStatusNormal;
  }
  // An image that cannot be flipped stays as it was.
  t_image->flipimage(m_horizontal);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// rotate

KyParseStatus KyRotate::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseimage(p_cursor, kKyParseErrorRotateBadImage) != kKyParseStatusNormal) return kKyParseStatusError;
  SkipOptionalWord(p_cursor, "by");
  if (p_cursor.parseexpression(false, false, m_angle) != kKyParseStatusNormal)
    return ParseFail(kKyParseErrorRotateBadAngle, p_cursor);
  return kKyParseStatusNormal;
}

KyExecStatus KyRotate::exec(KyEvalContext &x_context) {
  KyImage *t_image = nullptr;
  // The image is resolved before the angle is evaluated, so a bad image is reported first and the
  // angle expression does not run. With no image named, t_image stays null.
  if (m_image != nullptr) {
    KyObject *t_found = nullptr;
    if (findimage(x_context, kKyErrorRotateNoImage, kKyErrorRotateNotImage, t_found) != kKyExecStatusNormal)
      return kKyExecStatusError;
    t_image = static_cast<KyImage *>(t_found);
    if (t_image->isreferenced()) {
      KyExecErrorAdd(kKyErrorRotateNotImage, m_line, m_column);
      return kKyExecStatusError;
    }
  }
  if (!m_angle->eval(x_context) || !x_context.ensurenumber()) {
    KyExecErrorAdd(kKyErrorRotateBadAngle, m_line, m_column);
    return kKyExecStatusError;
  }
  const uint32_t t_angle = KyRotateNormalizeAngle(x_context.getnumber());
  // Angles that normalize to 0, such as 360 or 0.4, count as success but skip the rotation.
  if (t_angle != 0 && t_image != nullptr) t_image->rotateimage(t_angle);
  // Without an image the paint selection turns.
  KyMutableImageRep *t_rep = m_image == nullptr ? SelectionRep() : nullptr;
  // t_rep is looked up only when no image was named, so one command turns either the image or the
  // selection, not both.
  if (t_rep != nullptr && t_angle != 0) t_rep->rotateselection(t_angle);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// crop

KyParseStatus KyCrop::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseimage(p_cursor, kKyParseErrorCropBadImage) != kKyParseStatusNormal) return kKyParseStatusError;
  p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, kKyPrepositionTo);
  if (p_cursor.parseexpression(false, true, m_rectangle) != kKyParseStatusNormal)
    return ParseFail(kKyParseErrorCropBadRectangle, p_cursor);
  return kKyParseStatusNormal;
}

KyExecStatus KyCrop::exec(KyEvalContext &x_context) {
  // Without an image the command succeeds at once and the rectangle is not evaluated, so mistakes
  // in it go unreported here.
  if (m_image == nullptr) return kKyExecStatusNormal;
  KyObject *t_found = nullptr;
  if (findimage(x_context, kKyErrorCropNoImage, kKyErrorCropNotImage, t_found) != kKyExecStatusNormal)
    return kKyExecStatusError;
  KyImage *t_image = static_cast<KyImage *>(t_found);
  if (t_image->isreferenced()) {
    KyExecErrorAdd(kKyErrorCropNotImage, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!m_rectangle->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorCropBadRectangle, m_line, m_column);
    return kKyExecStatusError;
  }
  int16_t t_left = 0, t_top = 0, t_right = 0, t_bottom = 0;
  // Text that evaluates but does not parse as a rectangle has its own error code, which carries
  // the offending text along.
  if (!KyRectangleParse(x_context.getstring(), t_left, t_top, t_right, t_bottom)) {
    KyExecErrorAdd(kKyErrorCropNotRectangle, m_line, m_column, x_context.getstring());
    return kKyExecStatusError;
  }
  // An empty or inverted rectangle keeps one pixel.
  const int32_t t_width = static_cast<int32_t>(t_right) - t_left;
  // The subtraction is done in 32 bits because two int16_t edges can lie up to 65535 apart, too
  // far for int16_t but still within the uint16_t size fields.
  const int32_t t_height = static_cast<int32_t>(t_bottom) - t_top;
  KyRectangle t_rect{};
  t_rect.x = t_left;
  t_rect.y = t_top;
  // Clamping before the cast matters, since a negative size would wrap to a large unsigned one.
  // Left 10, top 20, right 5, bottom 60 gives a width of -5, kept as 1, and a height of 40.
  t_rect.width = static_cast<uint16_t>(t_width < 1 ? 1 : t_width);
  t_rect.height = static_cast<uint16_t>(t_height < 1 ? 1 : t_height);
  t_image->crop(t_rect);
  return kKyExecStatusNormal;
}

void KyTransformCommandsRegisterStatements() {
  // Each statement code is paired with the factory for its class; another command in this family
  // would need its own line here.
  KyRegisterStatement(kKyStatementFlip, KyStatementMake<KyFlip>);
  KyRegisterStatement(kKyStatementRotate, KyStatementMake<KyRotate>);
  KyRegisterStatement(kKyStatementCrop, KyStatementMake<KyCrop>);
}
