/*
 * Converts text, Unicode, RTF, HTML and styledText arrays to and from pickled styles by way of a
 * field made for that one call. Towards styles, the field's importer builds a paragraph ring and
 * PickleRing pickles it. Away from styles, UnpickleInto puts the paragraphs into the field and one
 * of its exporters writes them out. The converter object keeps no state between calls, and a null
 * or false result means nothing was converted.
 */
#include "text/transfer_converter.h"

#include <memory>

#include "core/eval_context.h"
#include "core/memory.h"
#include "objects/stack.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "text/styled_text.h"
#include "text/text_interchange.h"

namespace {

// The transient field keeps its text under this card id, so no card or
// stack needs to exist.
constexpr uint32_t kCardId = 1;

// Gives null when the field cannot be allocated, so callers test the result before they use it.
std::unique_ptr<KyField> NewField() {
  std::unique_ptr<KyField> t_field(KyNew<KyField>());
  // Inherited text attributes resolve through the default stack.
  if (t_field != nullptr) t_field->setparent(Kydefaultstack);
  return t_field;
}

KySharedData *TakeText(KyEvalContext &p_text) { return KySharedDataCreate(p_text.gettextorempty()); }

// Takes the ring by value, so the caller gives it up. The parent passed here is the one
// UnpickleInto also reads with, the default stack set by NewField.
KySharedData *PickleRing(KyField &p_field, KyParagraphRing p_ring) {
  return KyStyledTextPickle(p_field.getparent(), std::move(p_ring));
}

// The field with the styles' paragraphs as its text; false when the
// styles are no single holder.
bool UnpickleInto(KySharedData *p_styles, KyField &p_field) {
  KyParagraphRing t_ring;
  if (!KyStyledTextUnpickle(p_styles, p_field.getparent(), &p_field, t_ring)) return false;
  // An empty holder is empty text: one empty paragraph.
  if (t_ring.empty()) t_ring = p_field.texttoparagraphs(KyStringSliceMake("", 0), false);
  // The exporters must be given this same card id, since that is where the paragraphs are stored.
  return !t_ring.empty() && p_field.replaceparagraphs(kCardId, std::move(t_ring));
}

// One set of four types serves both directions; styledText arrays are not among them and go
// through their own two methods.
class FieldConverter : public KyTransferConverter {
 public:
  bool cantostyles(KyTransferType p_from) override { return IsConverted(p_from); }
  bool canfromstyles(KyTransferType p_to) override { return IsConverted(p_to); }

  KySharedData *tostyles(KyTransferType p_from, KySharedData *p_item) override {
    std::unique_ptr<KyField> t_field = NewField();
    if (t_field == nullptr || p_item == nullptr) return nullptr;
    const KyStringSlice t_text = KyStringSliceMake(p_item->bytes, p_item->length);
    // Declared after the field, so it is destroyed before the field that built its paragraphs.
    KyParagraphRing t_ring;
    switch (p_from) {
      case kKyTransferTypeText:
        t_ring = t_field->texttoparagraphs(t_text, false);
        break;
      case kKyTransferTypeUnicode:
        t_ring = t_field->texttoparagraphs(t_text, true);
        break;
      case kKyTransferTypeRtf:
        t_ring = t_field->importrtf(t_text);
        break;
      case kKyTransferTypeHtml:
        t_ring = t_field->importhtml(t_text);
        break;
      default:
        return nullptr;
    }
    return PickleRing(*t_field, std::move(t_ring));
  }

  KySharedData *fromstyles(KyTransferType p_to, KySharedData *p_styles) override {
    std::unique_ptr<KyField> t_field = NewField();
    // The null test comes first because UnpickleInto takes the field by reference.
    if (t_field == nullptr || !UnpickleInto(p_styles, *t_field)) return nullptr;
    KyEvalContext t_text;
    bool t_done = false;
    switch (p_to) {
      case kKyTransferTypeText:
      case kKyTransferTypeUnicode:
        t_done = t_field->exporttext(kCardId, p_to == kKyTransferTypeUnicode, t_text);
        break;
      case kKyTransferTypeRtf:
        // Offsets 0 to kKyExportWholeEnd ask for the whole text rather than a selected range.
        t_done = t_field->exportcardrtf(kCardId, t_text, 0, kKyExportWholeEnd);
        break;
      case kKyTransferTypeHtml:
        t_done = t_field->exportcardhtml(kCardId, t_text, 0, kKyExportWholeEnd, false);
        break;
      default:
        break;
    }
    // A type outside the switch leaves t_done false and so gives null, as a failed export does.
    return t_done ? TakeText(t_text) : nullptr;
  }

  bool stylestostyledtext(KySharedData *p_styles, KyEvalContext &r_array) override {
    std::unique_ptr<KyField> t_field = NewField();
    // Returning here leaves r_array untouched, since only the export below writes to it.
    if (t_field == nullptr || !UnpickleInto(p_styles, *t_field)) return false;
    return t_field->exportcardstyledtext(kCardId, r_array, 0, kKyExportWholeEnd, false, false);
  }

  KySharedData *styledtexttostyles(KyEvalContext &p_array) override {
    std::unique_ptr<KyField> t_field = NewField();
    if (t_field == nullptr) return nullptr;
    return PickleRing(*t_field, t_field->importstyledtext(p_array));
  }

 private:
  static bool IsConverted(KyTransferType p_type) {
    return p_type == kKyTransferTypeText || p_type == kKyTransferTypeUnicode || p_type == kKyTransferTypeRtf ||
           p_type == kKyTransferTypeHtml;
  }
};

}  // namespace

// The instance is built on the first call and lives until the program ends; callers share it and
// must not delete it.
KyTransferConverter *KyFieldTransferConverter() {
  static FieldConverter s_converter;
  return &s_converter;
}
