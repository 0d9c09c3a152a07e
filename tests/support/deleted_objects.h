// Objects deleted by script wait in Kyobjectstodelete for the end of an
// event-loop iteration; tests that run no loop free them with this.
#ifndef KY_TESTS_SUPPORT_DELETED_OBJECTS_H
#define KY_TESTS_SUPPORT_DELETED_OBJECTS_H

void DestroyDeletedObjects();

#endif
