// Writes the Legacy and CHM templates, rendered by this program's engine on
// fixture data, as conformance cases for the reference engine's check
// (support/handlebars/tests/reference/check.js).
//   template_cases OUT.json

#include <fstream>
#include <iostream>
#include <string>

#include "lumenar/render/chm.h"
#include "lumenar/render/legacy_assets.h"
#include "lumenar/render/legacy_site.h"
#include "lumenar/render/legacy_topics.h"
#include "support/json/parse.h"
#include "support/json/write.h"

namespace json = support::json;

namespace {

// A fixture that does not parse ends the program with code 2, so no case file is written from
// broken data.
json::Value parse(const char* text) {
  auto v = json::parse(text);
  if (!v.ok()) {
    std::cerr << v.error().report() << "\n";
    std::exit(2);
  }
  return *v;
}

// Covers nodes with and without a url, children nested two deep, a group without a page and text
// that needs escaping. It serves both a tocData case and the hhc case.
const char* kToc = R"([
 {"title":"My &quot;Docs&quot; <b>","id":"index","url":"My-Docs.html?a=1&b='2'"},
 {"title":"CoreLib","id":"CoreLib","url":"CoreLib.html","children":[
   {"title":"Classes","id":"Core-Classes","children":[
     {"title":"TList<T>","id":"Core.TList`1","url":"Core.TList(T).html"},
     {"title":"TMap","id":"Core.TMap","url":"Core.TMap.html"}]}]},
 {"title":"Last","id":"last"}])";

}  // namespace

int main(int argc, char** argv) {
  using namespace lumenar::render;
  if (argc != 2) {
    std::cerr << "usage: template_cases OUT.json\n";
    return 2;
  }
  // Only the registries of these two are used below; neither is asked to build any output here.
  const LegacyRenderer legacy("/site");
  const ChmBuilder chm("/out/Help.chm", "/site");
  json::Object legacy_templates;
  legacy_templates.set("index.html", json::Value(legacy_index_template()));
  legacy_templates.set("header_script.hbs", json::Value(legacy_header_script_template()));
  legacy_templates.set("tocData", json::Value(legacy_toc_data_template()));
  json::Object chm_texts;
  for (const auto& [name, text] : chm_templates()) chm_texts.set(std::string(name), json::Value(text));

  struct Case {
    const char* name;
    const char* main;
    bool is_chm;
    json::Value data;
  };
  const Case cases[] = {
      {"index.html", "index.html", false,
       parse(R"({"title":"A & B <c> \"d\" 'e' `f` =g","defaultTopic":"x.html?a=1&b=2"})")},
      {"index.html without a default topic", "index.html", false, parse(R"({"title":""})")},
      {"header_script.hbs", "header_script.hbs", false,
       parse(R"({"indexHref":"index.html","topicId":"Core.TList`1 <&>"})")},
      {"tocData without children", "tocData", false,
       parse(R"([{"title":"A \"q\" <b>","id":"a'1","url":"a.html?x=1&y=2"},{"title":"B","id":"b"}])")},
      {"tocData with children", "tocData", false, parse(kToc)},
      {"tocData empty", "tocData", false, parse("[]")},
      {"hhp", "hhp", true,
       parse(R"({"title":"A & B","windowTitle":"A & B","compiledFile":"/out/Help.chm","contentsFile":"Help.hhc",
                 "defaultTopic":"My-Docs.html","defaultFont":"Segoe UI,9,0","language":"0x409",
                 "files":["themes/legacy/css/toc.css","resources/x=y's.png"]})")},
      {"hhp without files", "hhp", true, parse(R"({"title":"T","files":[]})")},
      {"hhc", "hhc", true, json::Value()},
      {"hhc empty", "hhc", true, parse(R"({"nodes":[]})")},
  };
  json::Array out;
  for (const Case& c : cases) {
    json::Value data = c.data;
    // The contents template takes its tree from "nodes", while kToc is a bare array, so the tree
    // is wrapped here. The test is on the case name, not the template: "hhc empty" uses the same
    // template and keeps its own data.
    if (std::string(c.name) == "hhc") {
      json::Object o;
      o.set("nodes", parse(kToc));
      data = json::Value(std::move(o));
    }
    auto text = (c.is_chm ? chm.registry() : legacy.registry()).render(c.main, data);
    json::Object record;
    record.set("name", json::Value(c.name));
    record.set("main", json::Value(c.main));
    // Each record carries the full template set of its kind, so it can be checked without the
    // others.
    record.set("templates", json::Value(c.is_chm ? chm_texts : legacy_templates));
    if (std::string(c.main) == "tocData") {
      // The reference reads the "}}}" after "{{/if}" as the end of a
      // triple-stash: an empty comment keeps the closing brace apart.
      json::Object ref = legacy_templates;
      // This engine has rendered the unchanged template; only the copy under "reference_templates"
      // is altered. The first match alone is replaced, and a template without the sequence is
      // passed on as it is.
      std::string t(legacy_toc_data_template());
      const std::string from = "{{/if}}}", to = "{{/if}}{{!}}}";
      if (const std::size_t at = t.find(from); at != std::string::npos) t.replace(at, from.size(), to);
      ref.set("tocData", json::Value(std::move(t)));
      record.set("reference_templates", json::Value(std::move(ref)));
    }
    record.set("data", data);
    // A failed render does not stop the run: its report is recorded as the output of the case,
    // with "error: " in front.
    record.set("output", json::Value(text.ok() ? *text : "error: " + text.error().report()));
    out.push_back(json::Value(std::move(record)));
  }
  // Binary mode keeps the line ends as they were serialized.
  std::ofstream o(argv[1], std::ios::binary);
  o << json::to_pretty_text(json::Value(std::move(out)));
  // A file that could not be opened leaves the stream failed, which gives exit code 1; code 2 is
  // kept for wrong usage and bad fixtures.
  return o ? 0 : 1;
}
