// Objects for the object-base tests: a plain object of any type, and a stand-in
// stack that answers itself as its stack and holds an id cache. The stack
// classes are not linked into these tests, so a stand-in passes through the
// object hooks as an opaque KyStack token, never used as a stack.
#ifndef KY_TESTS_OBJECTS_OBJECT_FIXTURE_H
#define KY_TESTS_OBJECTS_OBJECT_FIXTURE_H

#include <vector>

#include "objects/id_cache.h"
#include "objects/object.h"
#include "objects/object_hooks.h"
#include "support/hook_override.h"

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

class TestStack : public TestObject {
 public:
  TestStack() : TestObject(kKyObjectTypeStack) {
    setidfield(1001);
    m_cache.createlock();
  }
  KyStack *token() { return reinterpret_cast<KyStack *>(this); }
  static TestStack *From(KyStack *p_stack) { return reinterpret_cast<TestStack *>(p_stack); }
  KyStack *getstack() override { return token(); }
  // Visits itself, then each of the objects it "holds".
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override {
    if (!p_visitor->onstack(this)) return false;
    for (KyObject *t_child : m_children)
      if (!t_child->visit(p_style, p_part, p_visitor)) return false;
    return true;
  }

  KyObjectIdCache m_cache;
  std::vector<KyObject *> m_children;
  bool m_editing_group = false;
};

// Hooks that make TestStack a stack to the base.
inline void InstallTestStackHooks(KyHookOverrides &x_hooks) {
  x_hooks.set(Kyobjecthooks.stackobject, [](KyStack *p_stack) -> KyObject * { return TestStack::From(p_stack); });
  x_hooks.set(Kyobjecthooks.newid, [](KyStack *p_stack) -> uint32_t {
    TestStack *t_stack = TestStack::From(p_stack);
    t_stack->setidfield(t_stack->getid() + 1);
    return t_stack->getid();
  });
  x_hooks.set(Kyobjecthooks.getidcache, [](KyStack *p_stack) -> KyObjectIdCache * { return &TestStack::From(p_stack)->m_cache; });
  x_hooks.set(Kyobjecthooks.iseditinggroup, [](KyStack *p_stack) { return TestStack::From(p_stack)->m_editing_group; });
  x_hooks.set(Kyobjecthooks.holdsid, [](KyStack *p_stack, uint32_t p_id) {
    for (KyObject *t_child : TestStack::From(p_stack)->m_children)
      if (t_child->getid() == p_id) return true;
    return false;
  });
  x_hooks.set(Kyobjecthooks.getcontrolbyid, [](KyStack *p_stack, uint32_t p_type, uint32_t p_id, bool) -> KyObject * {
    for (KyObject *t_child : TestStack::From(p_stack)->m_children)
      if (t_child->getid() == p_id && (p_type == kKyObjectTypeControl || t_child->gettype() == p_type)) return t_child;
    return nullptr;
  });
}

#endif
