// API documentation XML of a class with many members, and its page through
// the HTML stylesheet: the per-topic work of the Legacy site and the editor.
#include <benchmark/benchmark.h>

#include "lumenar/transform/api_xml.h"
#include "lumenar/transform/editor_context.h"
#include "platform/xslt/engine.h"

namespace {

using namespace lumenar::transform;

ApiTopic big_class(int members) {
  ApiTopic t;
  t.title = "TStringList.Create";
  t.id = "T:Classes.TStringList";
  t.name = "TStringList";
  t.full_name = "Classes.TStringList";
  t.kind = DocKind::Class;
  t.unit = ApiLink{"N:Classes", "Classes"};
  t.prototype = "TStringList = class(TStrings)";
  t.ancestors = {{"T:Classes.TStrings", "TStrings"}, {"T:System.TObject", "TObject"}};
  std::vector<ApiMember> ms;
  for (int i = 0; i < members; ++i) {
    ApiMember m;
    // Multiplying by the prime 7919 scatters the names without repeating one: it shares no factor
    // with 10 or 200, so the remainders run through 0 to members - 1. With 10 members the order
    // starts Member0, Member9, Member8.
    m.name = "Member" + std::to_string((i * 7919) % members);
    m.id = "M:Classes.TStringList." + m.name;
    m.title = m.name + " method";
    // With 10 members, i = 0, 3, 6 and 9 become properties and the other six methods.
    m.kind = i % 3 == 0 ? DocKind::Property : DocKind::Method;
    m.summary_xml = "<summary>Does <c>thing</c> with <see cref=\"T:System.TObject\"/>.</summary>";
    ms.push_back(std::move(m));
  }
  t.members = std::move(ms);
  t.doc_xml = "<summary>A list of strings.</summary><remarks><para>Long remarks.</para></remarks>";
  return t;
}

void BM_ApiXml(benchmark::State& state) {
  const ApiTopic t = big_class(static_cast<int>(state.range(0)));
  support::xml::XmlWriter w;
  for (auto _ : state) {
    // One writer serves all iterations, so the previous document is cleared before the next is
    // written.
    w.reset();
    write_api_documentation_xml(w, t, 0x3FF);
    benchmark::DoNotOptimize(w.finish().size());
  }
}
BENCHMARK(BM_ApiXml)->Arg(10)->Arg(200);

void BM_TopicPage(benchmark::State& state) {
  const ApiTopic t = big_class(static_cast<int>(state.range(0)));
  support::xml::XmlWriter w;
  // The XML, the engine and the processor are made once ahead of the loop, so the time covers
  // applying the settings and the transform, not writing the XML or loading the stylesheets.
  write_api_documentation_xml(w, t, 0x3FF);
  const std::string xml = w.finish();
  auto engine = ::platform::xslt::TransformEngine::from_stylesheets("/opt/lumenar", ::platform::xslt::html_stylesheet_text(),
                                                             ::platform::xslt::xml_stylesheet_text());
  auto processor = engine->create_processor();
  ::platform::xslt::TransformSettings settings;
  settings.hyperlink_generator = std::make_shared<EditorHyperlinkGenerator>();
  for (auto _ : state) {
    (void)::platform::xslt::apply_settings(*processor, settings);
    // The output string is new in each iteration, so no buffer carries over from the page before.
    std::string out;
    (void)::platform::xslt::transform_with_xslt(*processor, xml, out);
    benchmark::DoNotOptimize(out.size());
  }
}
BENCHMARK(BM_TopicPage)->Arg(10)->Arg(200);

}  // namespace
BENCHMARK_MAIN();
