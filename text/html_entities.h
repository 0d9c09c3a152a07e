// The HTML 4 character entities: the names the HTML writer uses for code
// points from 160, and the lookup of the reader (the whole set and "apos").
#ifndef KY_TEXT_HTML_ENTITIES_H
#define KY_TEXT_HTML_ENTITIES_H

#include <cstdint>

// The entity name of the code point (160 and up), or null.
const char *KyHtmlEntityName(uint32_t p_code_point);
// The code point of the name (exact case, whole name), or -1.
int32_t KyHtmlEntityCodePoint(const char *p_name, uint32_t p_length);

#endif
