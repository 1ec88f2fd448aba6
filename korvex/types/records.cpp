/*
 * Compares two method resolutions, first the interface type by id and then both names through
 * names_equal.
 */
#include "korvex/types/records.h"

namespace korvex::types {

bool operator==(const MethodResolution& a, const MethodResolution& b) {
  return a.interface_ty == b.interface_ty && support::names_equal(a.interface_member.view(), b.interface_member.view()) &&
         support::names_equal(a.implementing_routine.view(), b.implementing_routine.view());
}

}  // namespace korvex::types
