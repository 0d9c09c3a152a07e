/*
 * Holds the template object pointers and a list of groups that ungrouping emptied. That list owns
 * its groups until one is taken back by its stack or destroyed with it. The parent pointer alone
 * says which stack a group belongs to, so it must stay set while the group waits here.
 */
#include "objects/templates.h"

#include <memory>

#include "core/ring.h"
#include "objects/group.h"
#include "objects/lasting_ring.h"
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

namespace {
// The groups the last ungroups emptied, newest first; the ring owns them.
KyLastingRing<KyGroup> s_lasting_groups;
KyRing<KyGroup> &s_ungrouped_groups = s_lasting_groups.ring;
}  // namespace

void KyUngroupedGroupsAdd(KyGroup *p_group) {
  if (p_group == nullptr) return;
  s_ungrouped_groups.prepend(std::unique_ptr<KyGroup>(p_group));
}

KyGroup *KyUngroupedGroupsTake(KyStack *p_stack) {
  for (KyGroup *t_group : s_ungrouped_groups)
    if (t_group->getparent() == p_stack) return s_ungrouped_groups.take(t_group).release();
  return nullptr;
}

void KyUngroupedGroupsDestroy(KyStack *p_stack) {
  // Groups of other stacks move to a second ring in their old order, so newest first still holds.
  KyRing<KyGroup> t_keep;
  while (!s_ungrouped_groups.empty()) {
    std::unique_ptr<KyGroup> t_group = s_ungrouped_groups.take(s_ungrouped_groups.head());
    if (p_stack != nullptr && t_group->getparent() != p_stack) t_keep.append(std::move(t_group));
  }
  s_ungrouped_groups = std::move(t_keep);
}
