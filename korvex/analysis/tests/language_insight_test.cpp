// Probe (temporary).
#include <gtest/gtest.h>

#include <iostream>

#include "korvex/analysis/tests/insight_fixture.h"

namespace korvex::analysis {
namespace {

using testing::Insight;

const std::string kLangDir = std::string(LUMENAR_TESTDATA_DIR) + "/language/";

TEST(LangProbe, Print) {
  Insight g(kLangDir, "Lang", {kLangDir + "lib"});
  struct P { const char* file; const char* needle; uint32_t delta; };
  const P probes[] = {
      {"Calls.pas", "TCircle.Create;", 14}, {"Calls.pas", "TNodeList.Create;", 16}, {"Calls.pas", "TOwnedList.Create;", 17},
      {"Calls.pas", "Put(Times);", 3}, {"Calls.pas", "KindName(Circle)", 8}, {"Calls.pas", "KindName(TCircle)", 8},
      {"Calls.pas", "IList<Integer>", 5}, {"Calls.pas", "Items.Add", 5}, {"Calls.pas", "Put(Times, Times)", 9},
      {"Calls.pas", "Shape.Draw", 5}, {"Calls.pas", "Paint(Shape: TShape; Times", 11},
      {"Shapes.pas", "  inherited Create;\nend;\n\nconstructor TNodeList", 18},
      {"Shapes.pas", "  inherited Create;\nend;\n\nconstructor TOwnedList", 18},
      {"Shapes.pas", "  inherited Create;\nend;\n\nend.", 18},
      {"Broken.pas", "  Second;\nend;", 8}, {"Broken.pas", "Later(1)", 5}, {"Broken.pas", "  Loose;\nend;\n\nend.", 7},
      {"Broken.pas", "Result := 3", 6},
      {"ListBody.inc", "  Count;", 7}, {"ListBody.inc", "  Clear;", 7},
  };
  for (const P& p : probes) {
    const db::SourceFile f = g.file(p.file);
    const uint32_t pos = g.offset(f, p.needle, p.delta);
    const auto hover = g.hover(f, pos);
    const auto defs = g.definition(f, pos);
    std::cout << p.file << " [" << p.needle << "] hover=" << (hover ? *hover : std::string("<none>")) << " defs=";
    for (const NavTarget& t : defs) {
      Analysis a = g.host.snapshot();
      std::cout << db::source_file::path(a.db(), t.file) << ":" << t.selection_range.start_line << " ";
    }
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace korvex::analysis
