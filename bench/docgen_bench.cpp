// A whole documentation build over real code read in place: Free Pascal's
// fcl-* packages, one generated program per package naming its units with
// `in` paths, written as a Learn site into a temporary folder. Prints the
// units, pages, pages per second, peak memory and every Error event.
//
//   docgen_bench [--jobs N] [--all] [--packages A,B,...] [--out DIR] [--legacy] [--chm] [--title TEXT]
//
// --legacy: the Legacy theme, pages made by the program's stylesheet.
// --chm: also a CHM file (the compiler found as a build finds it:
// LUMENAR_HHC_TOOL, the registry, chmcmd on PATH); prints its compile time.
// --all: a dry run over every source folder of the RTL and the packages.
// --packages: only the fcl packages named (folder names, comma-separated).
// --out: write the programs and the site into DIR (made, and left) instead
// of a temporary folder; a second run rebuilds the site there.
// --title: the site's title (every page shows it): a rebuild with another
// title replaces every page, one with the same writes none anew.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumenar/render/driver.h"
#include "lumenar/workspace/workspace.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"

namespace {

namespace fs = std::filesystem;
using namespace lumenar;

struct CountingReporter final : docgen::Reporter {
  using Clock = std::chrono::steady_clock;
  std::atomic<size_t> pages{0}, warnings{0}, units{0}, projects{0}, topics{0};
  std::mutex mutex;
  std::vector<std::string> errors;
  // When the analysis ended, the check and the table of contents ended
  // (the generator is prepared), and the last page was written.
  Clock::time_point analysed{}, prepared{}, last_page{};

  void report(const docgen::BuildEvent& e) override {
    if (std::holds_alternative<docgen::event::TopicCreated>(e.data)) {
      ++pages;
      std::lock_guard lock(mutex);
      last_page = Clock::now();
    } else if (std::holds_alternative<docgen::event::Warning>(e.data)) {
      ++warnings;
    } else if (const auto* done = std::get_if<docgen::event::AnalysisDone>(&e.data)) {
      units = done->units;
      projects = done->projects;
      analysed = Clock::now();
    } else if (const auto* prep = std::get_if<docgen::event::PreparingGenerator>(&e.data)) {
      topics = prep->topics;
      prepared = Clock::now();
    } else if (const auto* err = std::get_if<docgen::event::Error>(&e.data)) {
      std::lock_guard lock(mutex);
      errors.push_back(err->text);
    }
  }
};

// The name a Pascal file declares as a unit, skipping comments and
// directives before it; none for programs, libraries and include files.
std::optional<std::string> declared_unit(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(16384, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  size_t i = 0;
  auto word = [&]() {
    std::string w;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '.'))
      w += text[i++];
    return w;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '{') {
      const size_t end = text.find('}', i);
      if (end == std::string::npos) return std::nullopt;
      i = end + 1;
    } else if (c == '(' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*)", i + 2);
      if (end == std::string::npos) return std::nullopt;
      i = end + 2;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const size_t end = text.find('\n', i);
      if (end == std::string::npos) return std::nullopt;
      i = end + 1;
    } else {
      std::string kw = word();
      for (char& k : kw) k = static_cast<char>(std::tolower(static_cast<unsigned char>(k)));
      if (kw != "unit") return std::nullopt;
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      std::string name = word();
      if (name.empty()) return std::nullopt;
      return name;
    }
  }
  return std::nullopt;
}

struct Program {
  std::string name;                                        // a Pascal identifier
  std::vector<std::pair<std::string, fs::path>> units;  // declared name, file
};

// The units below `dir` (recursively when asked), each declared name once:
// the first in path order wins, so platform folders do not clash.
Program program_of(const std::string& name, const fs::path& dir, bool recursive) {
  std::vector<fs::path> files;
  std::error_code ec;
  auto add = [&](const fs::directory_entry& e) {
    const auto ext = e.path().extension();
    if (e.is_regular_file(ec) && (ext == ".pp" || ext == ".pas")) files.push_back(e.path());
  };
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      add(*it);
  } else {
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) add(*it);
  }
  std::sort(files.begin(), files.end());
  Program p;
  p.name = name;
  std::set<std::string> seen;
  for (const fs::path& f : files) {
    std::optional<std::string> unit = declared_unit(f);
    if (!unit) continue;
    std::string key = *unit;
    for (char& k : key) k = static_cast<char>(std::tolower(static_cast<unsigned char>(k)));
    if (seen.insert(key).second) p.units.emplace_back(*unit, f);
  }
  return p;
}

std::string identifier(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// Every fcl package, or only those named in `only` (when not empty).
std::vector<Program> fcl_programs(const fs::path& root, const std::set<std::string>& only) {
  std::vector<Program> out;
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(root / "packages")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("fcl-", 0) == 0 && fs::is_directory(e.path() / "src") && (only.empty() || only.count(name)))
      dirs.push_back(e.path());
  }
  std::sort(dirs.begin(), dirs.end());
  for (const fs::path& d : dirs) {
    Program p = program_of(identifier("Pkg_", d.filename().string()), d / "src", true);
    if (!p.units.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Every folder of the RTL and of the packages' sources that holds units,
// one program per folder.
std::vector<Program> whole_tree_programs(const fs::path& root) {
  std::vector<Program> out;
  std::vector<fs::path> dirs;
  for (const char* top : {"rtl", "packages"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec)) dirs.push_back(it->path());
  }
  std::sort(dirs.begin(), dirs.end());
  std::set<std::string> names;
  for (const fs::path& d : dirs) {
    std::string name = identifier("Dir_", fs::relative(d, root).string());
    while (!names.insert(name).second) name += "_";
    Program p = program_of(name, d, false);
    if (!p.units.empty()) out.push_back(std::move(p));
  }
  return out;
}

void write_program(const fs::path& dir, const Program& p) {
  std::ofstream out(dir / (p.name + ".dpr"), std::ios::binary);
  out << "program " << p.name << ";\n\nuses\n";
  for (size_t i = 0; i < p.units.size(); ++i)
    out << "  " << p.units[i].first << " in '" << p.units[i].second.string() << "'"
        << (i + 1 < p.units.size() ? ",\n" : ";\n");
  out << "\nbegin\nend.\n";
}

std::optional<fs::path> fpc_source_root() {
  std::error_code ec;
  std::vector<fs::path> roots;
  for (auto it = fs::directory_iterator("/usr/share/fpcsrc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (fs::is_directory(it->path() / "rtl") && fs::is_directory(it->path() / "packages")) roots.push_back(it->path());
  if (roots.empty()) return std::nullopt;
  std::sort(roots.begin(), roots.end());
  return roots.back();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = 2;
  bool all = false, legacy = false, chm = false;
  std::string out_dir;
  const char* title = nullptr;
  std::set<std::string> packages;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (std::strcmp(argv[i], "--legacy") == 0) {
      legacy = true;
    } else if (std::strcmp(argv[i], "--chm") == 0) {
      chm = true;
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--packages") == 0 && i + 1 < argc) {
      std::string_view list = argv[++i];
      while (!list.empty()) {
        const size_t comma = std::min(list.find(','), list.size());
        if (comma > 0) packages.emplace(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
      }
    } else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = argv[++i];
    } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: docgen_bench [--jobs N] [--all] [--packages A,B,...] [--out DIR] [--legacy] [--chm] "
                           "[--title TEXT]\n");
      return 2;
    }
  }
  const std::optional<fs::path> root = fpc_source_root();
  if (!root) {
    std::fprintf(stderr, "Free Pascal sources not installed (/usr/share/fpcsrc)\n");
    return 2;
  }

  std::optional<platform::fs::TempDir> temp;
  if (out_dir.empty()) {
    temp.emplace("lumenar-docgen-bench");
    out_dir = temp->path();
  } else {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    out_dir = fs::absolute(out_dir, ec).string();
  }
  const auto scan_start = std::chrono::steady_clock::now();
  const std::vector<Program> programs = all ? whole_tree_programs(*root) : fcl_programs(*root, packages);
  manifest::DocProject project;
  project.title = title ? std::string(title) : all ? "Free Pascal" : "Free Pascal fcl";
  project.show_protected_members = true;
  project.target_platform = manifest::TargetPlatform::Linux64;
  project.compiler_version = manifest::ManifestCompilerVersion::Delphi12;
  size_t unit_files = 0;
  for (const Program& p : programs) {
    write_program(out_dir, p);
    project.sources.source.push_back(p.name + ".dpr");
    unit_files += p.units.size();
  }
  project.outputs.output.push_back(manifest::HtmlOutput{true, "site"});
  if (chm) project.outputs.output.push_back(manifest::ChmOutput{true, "Bench.chm"});

  const auto start = std::chrono::steady_clock::now();
  const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  auto ws = workspace::load_workspace(std::move(project), (fs::path(out_dir) / "Bench.lmproj").string(), options);
  if (!ws) {
    std::fprintf(stderr, "%s\n", ws.error().report().c_str());
    return 1;
  }
  const auto loaded = std::chrono::steady_clock::now();

  const char* kNoTransform = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>";
  auto engine = legacy ? ::platform::xslt::TransformEngine::from_stylesheets("/", ::platform::xslt::html_stylesheet_text(),
                                                                      ::platform::xslt::xml_stylesheet_text())
                       : ::platform::xslt::TransformEngine::from_stylesheets("/", kNoTransform, kNoTransform);
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.error().message().c_str());
    return 1;
  }
  // A dry run writes nothing: every path is only checked.
  const docgen::DiskFileSystem disk;
  const docgen::DryRunFileSystem dry;
  const docgen::FileSystem& fs = all ? static_cast<const docgen::FileSystem&>(dry) : disk;
  CountingReporter reporter;
  auto stats = render::generate_documentation(**ws, std::move(*engine), std::nullopt, !legacy, jobs, fs, reporter, all,
                                              false, nullptr);
  const auto done = std::chrono::steady_clock::now();

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double build_s = std::chrono::duration<double>(done - loaded).count();
  const double load_s = std::chrono::duration<double>(loaded - start).count();
  std::printf("source root      %s%s\n", root->c_str(), all ? " (dry run over rtl and packages)" : " (fcl-*)");
  std::printf("projects         %zu (programs written: %zu)\n", reporter.projects.load(), programs.size());
  std::printf("units            %zu (unit files named: %zu)\n", reporter.units.load(), unit_files);
  std::printf("topics           %zu\n", reporter.topics.load());
  std::printf(all ? "pages (dry run)  %zu\n" : "pages written    %zu\n", reporter.pages.load());
  std::printf("theme            %s\n", legacy ? "Legacy" : "Learn");
  std::printf("jobs             %u\n", jobs);
  std::printf("load workspace   %.2f s\n", load_s);
  std::printf("build            %.3f s\n", build_s);
  if (reporter.prepared != CountingReporter::Clock::time_point{}) {
    auto secs = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    const auto pages_end = reporter.last_page != CountingReporter::Clock::time_point{} ? reporter.last_page : done;
    const double check_toc_s = secs(reporter.analysed, reporter.prepared);
    const double before_pages_s = secs(loaded, reporter.prepared);
    std::printf("  analysis       %.3f s\n", secs(loaded, reporter.analysed));
    std::printf("  check and toc  %.3f s (%.0f%% of the build)\n", check_toc_s,
                build_s > 0 ? 100.0 * check_toc_s / build_s : 0.0);
    std::printf("  before pages   %.3f s (%.0f%% of the build)\n", before_pages_s,
                build_s > 0 ? 100.0 * before_pages_s / build_s : 0.0);
    std::printf("  pages          %.3f s\n", secs(reporter.prepared, pages_end));
    std::printf("  after pages    %.3f s\n", secs(pages_end, done));
  }
  if (!all) std::printf("pages/s          %.0f\n", build_s > 0 ? static_cast<double>(reporter.pages) / build_s : 0.0);
  if (stats.ok() && stats->chm) {
    if (stats->chm->ok()) {
      std::printf("CHM compile      %.2f s (%llu bytes)\n",
                  std::chrono::duration<double>(stats->chm->value().elapsed).count(),
                  static_cast<unsigned long long>(stats->chm->value().output_file_size));
    } else {
      std::printf("CHM failed: %s\n", stats->chm->error().report().c_str());
    }
  }
  std::printf("peak memory      %.1f MiB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
  std::printf("warnings         %zu\n", reporter.warnings.load());
  std::printf("Error events     %zu\n", reporter.errors.size());
  for (size_t i = 0; i < reporter.errors.size() && i < 20; ++i) std::printf("  %s\n", reporter.errors[i].c_str());
  int code = reporter.errors.empty() ? 0 : 1;
  if (!stats.ok()) {
    std::printf("build failed: %s\n", stats.error().report().c_str());
    code = 1;
  } else if (stats->html && !stats->html->ok()) {
    std::printf("HTML output failed: %s\n", stats->html->error().report().c_str());
    code = 1;
  }
  // The rest of the process's life: freeing the database and the folder.
  const auto release_start = std::chrono::steady_clock::now();
  { auto dropped = std::move(*ws); }
  const auto released = std::chrono::steady_clock::now();
  temp.reset();
  const auto removed = std::chrono::steady_clock::now();
  std::printf("scan sources     %.2f s\n", std::chrono::duration<double>(start - scan_start).count());
  std::printf("free workspace   %.2f s\n", std::chrono::duration<double>(released - release_start).count());
  std::printf("remove folder    %.2f s\n", std::chrono::duration<double>(removed - released).count());
  std::fflush(stdout);
  return code;
}
