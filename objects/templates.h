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

extern KyStack *Kytemplatestack;
extern KyCard *Kytemplatecard;
extern KyGroup *Kytemplategroup;

#endif
