#include "update/http_client.h"

#include <gtest/gtest.h>

namespace update {
namespace {

// The HTTP library is opened only when an exchange needs it; when it cannot
// be, the exchange's error names the file and what was wrong with it.
TEST(HttpClient, OpeningTheLibraryNamesWhatFailed) {
  struct Case {
    const char* file;
    std::string error;  // a prefix of the error; empty: the library loads
  };
  const Case cases[] = {
      {"libcurl.so.4", ""},
      {"liblumenar-no-such-http.so.4", "cannot load the HTTP client: liblumenar-no-such-http.so.4: cannot open"},
      // A library that loads but is not the HTTP library.
      {"libz.so.1", "cannot load the HTTP client: missing curl_global_init in libz.so.1"},
  };
  for (const Case& c : cases) {
    const std::string error = http_library_error(c.file);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.file;
    } else {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.file;
    }
  }
}

}  // namespace
}  // namespace update
