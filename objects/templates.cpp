#include "objects/templates.h"

KyStack *Kytemplatestack = nullptr;
KyCard *Kytemplatecard = nullptr;
KyGroup *Kytemplategroup = nullptr;
