/*
 * Empties the list of objects waiting for deletion at once.
 */
#include "support/deleted_objects.h"

#include <memory>

#include "objects/object.h"

void DestroyDeletedObjects() {
  Kyobjectstodelete.clear();
}
