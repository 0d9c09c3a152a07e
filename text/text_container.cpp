#include "text/text_container.h"

#include "core/names.h"
#include "objects/text_styles.h"

// The font-table fallback, so text without a container measures as text
// read with a broken font index does.
void KyTextContainer::gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) {
  r_face = Kyname_Helvetica;
  r_size = 14;
  r_style = kKyTextStylePlain;
}
