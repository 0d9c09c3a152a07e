#include "script/global_settings.h"

bool Kyshowinvisibles = false;
bool Kyrelayergroupedcontrols = false;
bool Kyselectgroupedcontrols = true;
bool Kymessagemessages = false;
bool Kycentered = false;
KyColor Kyselectionhandlecolor = {};
uint32_t Kydragaction = 0;
uint32_t Kytool = 1;
uint32_t Kystackfileversion = 5500;
bool Kyrecording = false;
uint32_t Kyimagecacheusage = 0;
uint32_t Kyimagecachelimit = kKyImageCacheDefaultLimit;
