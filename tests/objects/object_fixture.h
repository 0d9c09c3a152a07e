// Objects for the object-base tests: a plain object of any type, and a stack
// whose lookups answer from a list of such objects.
#ifndef KY_TESTS_OBJECTS_OBJECT_FIXTURE_H
#define KY_TESTS_OBJECTS_OBJECT_FIXTURE_H

#include <vector>

#include "core/names.h"
#include "objects/id_cache.h"
#include "objects/object.h"
#include "objects/parent_script.h"
#include "objects/stack.h"

class TestObject : public KyObject {
 public:
  explicit TestObject(uint32_t p_type = kKyObjectTypeObject) : m_type(p_type) {}
  TestObject(const TestObject &p_source) : KyObject(p_source), m_type(p_source.m_type) {}
  uint32_t gettype() override { return m_type; }
  int16_t gettransientmargin() override { return m_margin; }
  void mousefocuschild(KyControl *p_child) override {
    m_focused_child = p_child;
    KyObject::mousefocuschild(p_child);
  }
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override {
    switch (m_type) {
      case kKyObjectTypeField: return p_visitor->onfield(this);
      case kKyObjectTypeButton: return p_visitor->onbutton(this);
      case kKyObjectTypeGroup: return p_visitor->ongroup(this);
      case kKyObjectTypeCard: return p_visitor->oncard(this);
      default: return KyObject::visit(p_style, p_part, p_visitor);
    }
  }

  int16_t m_margin = 0;
  KyControl *m_focused_child = nullptr;

 private:
  uint32_t m_type;
};

// A real stack that holds the test's objects in a plain list: it answers
// the id and control lookups from that list, so the objects need not be
// cards and controls.
class TestStack : public KyStack {
 public:
  TestStack() : m_cache(getidcache()) {}
  KyStack *token() { return this; }
  // Visits itself, then each of the objects it "holds".
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override {
    if (!p_visitor->onstack(this)) return false;
    for (KyObject *t_child : m_children)
      if (!t_child->visit(p_style, p_part, p_visitor)) return false;
    return true;
  }
  bool iseditingbackground() const override { return m_editing_group; }
  bool holdsid(uint32_t p_id) override {
    for (KyObject *t_child : m_children)
      if (t_child->getid() == p_id) return true;
    return false;
  }
  KyObject *findcontrolbyid(uint32_t p_type, uint32_t p_id, bool) override {
    for (KyObject *t_child : m_children)
      if (t_child->getid() == p_id && (p_type == kKyObjectTypeControl || t_child->gettype() == p_type)) return t_child;
    return nullptr;
  }

  KyObjectIdCache &m_cache;
  std::vector<KyObject *> m_children;
  bool m_editing_group = false;
};

// A use by p_user of the behavior table's entry for the button p_button_id
// (0: the stack) of the stack named p_stack_name, bound to p_behavior when
// one is given; null when out of memory. Its holder releases it (an object
// holding it as its behavior use does so when it goes).
inline KyParentScriptUse *AcquireTestBehavior(KyObject *p_user, uint32_t p_button_id, const char *p_stack_name,
                                              KyObject *p_behavior = nullptr) {
  KyName *t_name = nullptr;
  if (!KyNameCreateWithCString(p_stack_name, t_name)) return nullptr;
  KyParentScriptUse *t_use = KyParentScriptAcquire(p_user, p_button_id, t_name);
  KyNameRelease(t_name);
  if (t_use != nullptr && p_behavior != nullptr) t_use->getentry()->resolve(p_behavior);
  return t_use;
}

// Releases the object's behavior use, if any.
inline void DropTestBehavior(KyObject &x_user) {
  KyParentScriptUse *t_use = x_user.getparentscriptuse();
  x_user.setparentscriptuse(nullptr);
  if (t_use != nullptr) t_use->release();
}

// Once every use is released: the table's buckets go too.
inline void FinalizeTestBehaviors() {
  if (Kyparentscriptcount == 0) KyParentScriptFinalize();
}

#endif
