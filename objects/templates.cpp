#include "objects/templates.h"

#include "objects/group.h"
#include "objects/stack.h"

KyStack *Kytemplatestack = nullptr;
KyCard *Kytemplatecard = nullptr;
KyGroup *Kytemplategroup = nullptr;

KyControl *Kytemplatebutton = nullptr;
KyControl *Kytemplatefield = nullptr;
KyControl *Kytemplatescrollbar = nullptr;
KyControl *Kytemplateplayer = nullptr;
KyControl *Kytemplateimage = nullptr;
KyControl *Kytemplategraphic = nullptr;
KyControl *Kytemplateeps = nullptr;

KyGroup *Kyungroupedgroups = nullptr;

void KyUngroupedGroupsAdd(KyGroup *p_group) {
  if (p_group == nullptr) return;
  p_group->insertto(Kyungroupedgroups);
}

KyGroup *KyUngroupedGroupsTake(KyStack *p_stack) {
  if (Kyungroupedgroups == nullptr) return nullptr;
  KyGroup *t_group = Kyungroupedgroups;
  do {
    if (t_group->getparent() == p_stack) return t_group->remove(Kyungroupedgroups);
    t_group = static_cast<KyGroup *>(t_group->next());
  } while (t_group != Kyungroupedgroups);
  return nullptr;
}

void KyUngroupedGroupsDestroy(KyStack *p_stack) {
  KyGroup *t_keep = nullptr;
  while (Kyungroupedgroups != nullptr) {
    KyGroup *t_group = Kyungroupedgroups->remove(Kyungroupedgroups);
    if (p_stack == nullptr || t_group->getparent() == p_stack)
      delete t_group;
    else
      t_group->appendto(t_keep);
  }
  Kyungroupedgroups = t_keep;
}
