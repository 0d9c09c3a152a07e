#include "text/text_container.h"

#include "core/names.h"
#include "core/number_text.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/text_styles.h"

// The font-table fallback, so text without a container measures as text
// read with a broken font index does.
void KyTextContainer::gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) {
  r_face = Kyname_Helvetica;
  r_size = 14;
  r_style = kKyTextStylePlain;
}

KyObject *KyTextContainer::resolveimage(KyName *p_source) {
  KyObject *t_object = gettextobject();
  if (t_object == nullptr || p_source == nullptr) return nullptr;
  uint32_t t_id = 0;
  if (KyNumberParseUInt32(KyNameGetSlice(p_source), t_id)) return t_object->resolveimagebyid(t_id);
  KyStack *t_stack = t_object->getstack();
  return t_stack != nullptr ? t_stack->getobjectbyname(kKyObjectTypeImage, p_source) : nullptr;
}
