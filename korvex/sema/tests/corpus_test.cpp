// The analyser behind the real parser over Free Pascal sources of the
// fpc-source package, read in place: one world of units (each file a unit
// of its own name, parsed in order, so later units see the symbols of the
// earlier ones they use), and no unit's analysis may break down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "korvex/sema/tests/parsed_world.h"
#include "platform/fs/linux_file_system.h"
#include "support/core/name_hash.h"

namespace korvex::sema::testing {
namespace {

std::string payload_text(const parser::ParsePayload& p) {
  if (p.value.index() == 1) return "panic: " + std::get<support::Panic>(p.value).message;
  return p.is_kibitz() ? "code-insight stop" : "other unwinding";
}

// The units of a few RTL and FCL folders, of every installed version.
std::vector<std::filesystem::path> fpc_units() {
  static constexpr std::string_view kFolders[] = {"/rtl/objpas", "/rtl/unix", "/packages/fcl-base/src",
                                                  "/packages/fcl-json/src"};
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it("/usr/share/fpcsrc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    const std::string folder = it->path().parent_path().generic_string();
    if ((ext == ".pp" || ext == ".pas") &&
        std::any_of(std::begin(kFolders), std::end(kFolders), [&](std::string_view f) { return folder.ends_with(f); }))
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Corpus, FreePascalUnitsAnalyseWithoutBreakingDown) {
  const std::vector<std::filesystem::path> files = fpc_units();
  if (files.empty()) GTEST_SKIP() << "fpc-source is not installed";

  platform::fs::LinuxFileSystem fs;
  ParsedWorld w;
  w.units.read_include = [&](std::string_view name, const std::string& base)
      -> std::optional<std::pair<std::string, std::string>> {
    const std::filesystem::path dir = std::filesystem::path(base).parent_path();
    std::vector<std::string> candidates{(dir / std::string(name)).string()};
    if (name.find('.') == std::string_view::npos) candidates.push_back(candidates[0] + ".inc");
    for (const std::string& c : candidates) {
      std::optional<std::string> found = fs.resolve(c);
      if (!found || !fs.is_file(*found)) continue;
      auto text = fs.read_bytes(*found);
      if (text) return std::make_pair(*found, std::move(*text));
    }
    return std::nullopt;
  };
  std::vector<std::pair<std::filesystem::path, types::Unit>> units;
  for (const auto& path : files) {
    // The System unit's record (with its built-ins) exists already.
    const std::string stem = path.stem().string();
    units.emplace_back(path, support::names_equal(stem, "System") ? w.system : w.units.add_unit(stem));
  }

  size_t analysed = 0;
  for (const auto& [path, unit] : units) {
    SCOPED_TRACE(path.string());
    auto text = fs.read_bytes(path.string());
    ASSERT_TRUE(text);
    if (text->find("program") == 0 || text->find("library") == 0) continue;
    auto head = w.parse_head(unit, path.string(), *text, parser::SourceKind::Unit);
    ASSERT_FALSE(head) << payload_text(*head);
    types::Unit impl = w.units.add_implementation(unit);
    parser::ImplResult body = w.parse_body(impl, true, parser::SourceKind::Unit);
    if (auto* payload = std::get_if<parser::ParsePayload>(&body)) FAIL() << payload_text(*payload);
    ++analysed;
  }
  EXPECT_GT(analysed, 50u);
  // The units' own tables were filled by the analysis.
  EXPECT_TRUE(w.units.unit_table(units.front().second).begin() != w.units.unit_table(units.front().second).end());
}

}  // namespace
}  // namespace korvex::sema::testing
