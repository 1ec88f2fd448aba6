#pragma once
// Benchmark input: Free Pascal source texts read in place from the Debian
// package (fpc-source), and the process's peak memory as a counter.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Every .pp, .pas and .inc file below `root` (empty when it is missing).
inline std::vector<std::string> read_pascal_texts(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    auto ext = it->path().extension();
    if (ext != ".pp" && ext != ".pas" && ext != ".inc") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back(ss.str());
  }
  return out;
}

// Every identifier-like word of the Free Pascal objpas RTL, read once.
inline const std::vector<std::string>& rtl_identifiers() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const std::string& text : read_pascal_texts("/usr/share/fpcsrc/3.2.2/rtl/objpas")) {
      std::string cur;
      for (char c : text) {
        bool ident = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (ident) {
          cur += c;
        } else if (!cur.empty()) {
          out.push_back(cur);
          cur.clear();
        }
      }
    }
    return out;
  }();
  return ids;
}

inline void record_peak_memory(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_kb"] = static_cast<double>(ru.ru_maxrss);
}

}  // namespace bench
