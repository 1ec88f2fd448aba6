#pragma once
// Type sections: inside one `type` section a name may be used before it is
// declared (`PNode = ^TNode` ahead of TNode) and a class or interface may be
// declared forward and completed later in the same section. The stack of
// open sections queues such names and patches the pointer types that hold
// them when the section ends. The analyser of one parse holds the stack.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korvex/sema/decl_name.h"
#include "korvex/types/ids.h"

namespace korvex::sema {

class Sema;

struct PendingTypeRef {
  DeclName name;
  types::Sym holder;  // the symbol whose type refers to the name
  bool at_cursor = false;
};

struct TypeSection {
  struct Declared {
    types::Sym sym;
    uint8_t kind = 0;  // 0 or 1 class, 2 interface, 3 dispinterface
  };
  std::vector<Declared> declared;
  std::vector<PendingTypeRef> pending_refs;
  uint32_t start = 0;
  bool at_cursor = false;
};

class TypeSections {
 public:
  void begin_type_section(uint32_t start);
  // Resolves the queued names; true when the section held the cursor.
  bool end_type_section(Sema& sema);
  // Records a structured type of the section and gives its symbol a type.
  types::Ty declare_type_section_sym(Sema& sema, types::Sym sym, uint8_t kind);
  // The symbol of a forward declaration of this section that `name`
  // completes; 0 when there is none (the caller then declares the name).
  types::Sym reuse_forward_type(Sema& sema, DeclPrefix& prefix, const DeclName& name, uint8_t arity);
  bool type_section_has_sym(types::Sym sym) const;
  void mark_type_section(Sema& sema, types::Sym sym);
  // Queues the name and returns the by-name type that stands for it.
  types::Ty add_pending_type_ref(Sema& sema, types::Sym holder, const DeclName& name);

  size_t depth() const { return sections_.size(); }
  const TypeSection& top() const;

 private:
  TypeSection& top_mut();
  std::vector<TypeSection> sections_;
};

// The type of a name declared in the current container's member table.
types::Ty lookup_container_type(Sema& sema, std::string_view name, uint8_t arity);
// True when the symbol's type is an object type whose declaration encloses
// the current declaration scope.
bool is_enclosing_object_type(Sema& sema, types::Sym sym);

}  // namespace korvex::sema
