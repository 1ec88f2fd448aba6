/*
 * Opens a real library and a missing one, binds two functions from each and checks which failure
 * the object reports. The order of the two binds matters, because the first failure is the one
 * that stays in error().
 */
#include "support/core/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

using VersionFn = const char* (*)();

TEST(SharedLibrary, NamesTheFileOrTheFirstMissingFunction) {
  struct Case {
    const char* file;
    const char* first;
    const char* second;
    std::string error;  // a prefix; empty: both were found
  };
  const Case cases[] = {
      {"libz.so.1", "zlibVersion", "zlibCompileFlags", ""},
      {"libz.so.1", "lumenar_absent_one", "lumenar_absent_two", "missing lumenar_absent_one in libz.so.1"},
      // Found after a miss: the miss is still the error.
      {"libz.so.1", "lumenar_absent_one", "zlibVersion", "missing lumenar_absent_one in libz.so.1"},
      {"liblumenar-no-such-library.so.1", "zlibVersion", "zlibVersion",
       "liblumenar-no-such-library.so.1: cannot open shared object file"},
  };
  for (const Case& c : cases) {
    SharedLibrary lib(c.file);
    VersionFn first = nullptr;
    VersionFn second = nullptr;
    lib.bind(first, c.first);
    lib.bind(second, c.second);
    EXPECT_EQ(lib.ok(), c.error.empty()) << c.file << " " << c.first;
    // Compares a prefix only, as the loader may add its own reason after the file name and
    // message.
    EXPECT_EQ(lib.error().substr(0, c.error.size()), c.error) << c.file << " " << c.first;
    // The pointer is called only when both lookups succeeded; a null one would crash the test.
    if (c.error.empty()) {
      ASSERT_NE(first, nullptr);
      EXPECT_STRNE(first(), "");
    } else if (std::string(c.first).starts_with("lumenar_")) {
      EXPECT_EQ(first, nullptr);
    }
  }
}

}  // namespace
}  // namespace support
