#pragma once
// The conformance cases' helper: "(" positional parameters joined by "|",
// then ";" and each hash entry as key=value in key order, ")".

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/handlebars/handlebars.h"

namespace support::handlebars::testing {

class EchoHelper final : public Helper {
 public:
  support::Status call(const HelperCall& call, const RenderState&, Output& out) const override {
    std::string text = "(";
    for (std::size_t i = 0; i < call.params.size(); ++i) {
      if (i > 0) text += '|';
      print_value(call.params[i], text);
    }
    // The reference hands the hash over in no fixed order: sorted by key.
    std::vector<std::pair<std::string, Value>> hash = call.hash;
    std::sort(hash.begin(), hash.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, value] : hash) {
      text += ';' + key + '=';
      print_value(value, text);
    }
    text += ')';
    return out.write(text);
  }
};

}  // namespace support::handlebars::testing
