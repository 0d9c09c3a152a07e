/*
 * Gives the settings their start values and turns tool numbers into names and typed words back
 * into numbers.
 */
#include "script/global_settings.h"

#include "core/string_slice.h"

bool Kyshowinvisibles = false;
bool Kyrelayergroupedcontrols = false;
bool Kyselectgroupedcontrols = true;
bool Kymessagemessages = false;
bool Kycentered = false;
KyColor Kyselectionhandlecolor = {};
uint32_t Kydragaction = 0;
uint32_t Kytool = 1;
uint32_t Kyoldtool = 1;

namespace {
// The position is the tool number, so a new row in the middle would shift the numbers kept in
// Kytool and Kyoldtool.
const char *const kToolNames[kKyToolCount] = {
    "undefined", "browse", "brush",     "bucket",    "button",          "curve",  "dropper", "eraser",  "field",
    "graphic",   "help",   "image",     "lasso",     "line",            "oval",   "pencil",  "pointer", "polygon",
    "rectangle", "regular polygon",     "rounded rectangle", "scrollbar", "player", "browser", "select",  "spray",
    "text"};
}  // namespace

const char *KyToolGetName(uint32_t p_index) { return p_index < kKyToolCount ? kToolNames[p_index] : nullptr; }

uint32_t KyToolLookup(const char *p_chars, uint32_t p_length) {
  // The compare below reads three bytes, so a shorter text must not reach it.
  if (p_length <= 2) return kKyToolCount;
  for (uint32_t i = 0; i < kKyToolCount; i++)
    if (KyMemoryCompareCaseless(kToolNames[i], p_chars, 3) == 0) return i;
  return kKyToolCount;
}
uint32_t Kystackfileversion = 5500;
bool Kyrecording = false;
uint64_t Kyimagecacheusage = 0;
uint32_t Kyimagecachelimit = kKyImageCacheDefaultLimit;
