// The template objects: one object of each type that new objects of the
// type copy their settings from. They have no parent, which is what names
// them "the templateStack" and so on. The program makes them at start-up,
// before any script runs, and destroys them at shutdown; while one is null
// (before start-up, or out of memory) a chunk naming it finds nothing.
#ifndef KY_OBJECTS_TEMPLATES_H
#define KY_OBJECTS_TEMPLATES_H

class KyStack;
class KyCard;
class KyGroup;
class KyControl;

extern KyStack *Kytemplatestack;
extern KyCard *Kytemplatecard;
extern KyGroup *Kytemplategroup;

// The control templates. Their classes live above the object model, which
// sees them as controls; the player template stays null until players
// exist.
extern KyControl *Kytemplatebutton;
extern KyControl *Kytemplatefield;
extern KyControl *Kytemplatescrollbar;
extern KyControl *Kytemplateplayer;
extern KyControl *Kytemplateimage;
extern KyControl *Kytemplategraphic;
extern KyControl *Kytemplateeps;

// Groups emptied by ungroup, newest first, in a ring that owns them: the
// group command takes its group from here before it makes a new one, so a
// group and ungroup round trip keeps the group's id and properties. Each
// keeps its stack as parent. Add takes the group; Take hands it back.
void KyUngroupedGroupsAdd(KyGroup *p_group);
// The newest group of the stack, taken off the list; null when none.
KyGroup *KyUngroupedGroupsTake(KyStack *p_stack);
// Deletes the groups of the stack (it is going), or all of them (null).
void KyUngroupedGroupsDestroy(KyStack *p_stack);

#endif
