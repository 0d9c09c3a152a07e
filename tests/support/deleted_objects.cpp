#include "support/deleted_objects.h"

#include <memory>

#include "objects/object.h"

void DestroyDeletedObjects() {
  while (Kyobjectstodelete != nullptr) {
    std::unique_ptr<KyObject> t_object(Kyobjectstodelete);
    t_object->remove(Kyobjectstodelete);
  }
}
