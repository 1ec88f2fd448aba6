// Renders every case of a conformance file with this engine and writes the
// file again with each case's "output" filled in, for the reference
// engine's check.
//   render_cases IN.json OUT.json

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "support/handlebars/handlebars.h"
#include "support/handlebars/testprog/echo_helper.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace hb = support::handlebars;
namespace json = support::json;

// Exits with 2 for a wrong argument count or input that is not a JSON list, and with 1 when the
// output stream has failed. A case that fails to compile or render is no failure here: its error
// text becomes its output.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render_cases IN.json OUT.json\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto cases = json::parse(buffer.str());
  if (!cases.ok() || !cases->is_array()) {
    std::cerr << argv[1] << ": " << (cases.ok() ? std::string("not a list") : cases.error().report()) << "\n";
    return 2;
  }
  json::Array out;
  for (const json::Value& c : cases->as_array()) {
    // A new registry for each case, as every registered template is also a partial and would
    // otherwise be visible to the cases after it.
    hb::Registry registry;
    registry.register_helper("echo", std::make_shared<hb::testing::EchoHelper>());
    std::string output;
    support::Status ok;
    for (const json::Member& t : c.as_object().find("templates")->as_object()) {
      // Stops at the first template that fails to compile, so `ok` keeps that error for the output
      // and the render is skipped.
      ok = registry.register_template(t.key, t.value.as_string());
      if (!ok.ok()) break;
    }
    const json::Value* data = c.as_object().find("data");
    if (ok.ok()) {
      auto text = registry.render(c.as_object().find("main")->as_string(), data ? *data : json::Value());
      output = text.ok() ? *text : "error: " + text.error().report();
    } else {
      output = "error: " + ok.error().report();
    }
    // Starts from a copy of the whole case, so its other members reach the output file too.
    json::Object record = c.as_object();
    record.set("output", json::Value(std::move(output)));
    out.push_back(json::Value(std::move(record)));
  }
  std::ofstream o(argv[2], std::ios::binary);
  o << json::to_pretty_text(json::Value(std::move(out)));
  return o ? 0 : 1;
}
