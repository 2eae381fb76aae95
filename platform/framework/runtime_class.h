// Objects with a class record: kind tests (IsKindOf) and creation by class record, which document templates use
// to make documents, frames and views.
#pragma once

#include "platform/types.h"

// Gives each participating class one static record linked to its base class's record, so a kind
// test is a walk along those links comparing addresses. The DECLARE macros go in the class and the
// matching IMPLEMENT macros in one source file; the DYNCREATE pair also supplies a factory
// function.
class CObject;

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();  // null when the class cannot be created dynamically
  const CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  // A class counts as derived from itself, since the walk starts at this record. A null base
  // matches nothing and gives false.
  bool IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
      if (c == base) return true;
    return false;
  }
};

class CObject {
 public:
  virtual ~CObject() = default;
  // A subclass without a DECLARE macro inherits its parent's answer, so it can't be told apart
  // from the parent.
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
  bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
  static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                   \
 public:                                                              \
  static const CRuntimeClass class##class_name;                       \
  const CRuntimeClass* GetRuntimeClass() const override { return &class##class_name; }

// The factory calls new without arguments, so the class needs a default constructor; the caller
// owns the result.
#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  const CRuntimeClass class_name::class##class_name = {#class_name, nullptr, RUNTIME_CLASS(base_class_name)};

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                 \
  CObject* class_name::CreateObject() { return new class_name; }        \
  const CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject, \
                                                       RUNTIME_CLASS(base_class_name)};
