// Colours from script text, through the screen: the colour parser for the
// text, the screen's pixel for the components; and the 16-bit components as
// fractions.
#ifndef KY_CORE_COLOR_PARSE_H
#define KY_CORE_COLOR_PARSE_H

#include <cstdint>

#include "core/screen_types.h"

class KyEvalContext;

enum : uint16_t { kKyErrorColorParse = 415 };

// The colour's text (its name when it has one) into the context.
bool KyColorFromName(KyEvalContext &x_context, const char *p_name, const KyColor &p_color);
// Parses the context's text (a number gets its text first). On success the
// colour takes the components and the screen's pixel and x_name (a block of
// the core memory helpers, or null) becomes the name as written, null for
// the other forms. On failure 415 is added with the text as token, and
// colour and name stay as they were.
bool KyColorParse(KyColor &x_color, char *&x_name, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column);

inline double KyColorComponentToReal(uint16_t p_component) { return p_component / 65535.0; }
// The fraction's share of 65535, truncated (and held to 0 .. 65535).
uint16_t KyColorComponentFromReal(double p_fraction);

#endif
