#pragma once
// Every link of a written site checked as a browser would follow it: each
// href and src of every HTML page (and each href of the Learn theme's
// contents scripts) must name a file of the site, and a #fragment an id or
// name that file has. For the tests that build real code.

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lumenar::render::site_links {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The character references the pages use: named basics and numeric ones.
inline std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    unsigned long code = 0;
    bool known = true;
    if (name == "amp") code = '&';
    else if (name == "lt") code = '<';
    else if (name == "gt") code = '>';
    else if (name == "quot") code = '"';
    else if (name == "apos") code = '\'';
    else if (name.size() > 2 && (name[1] == 'x' || name[1] == 'X') && name[0] == '#')
      code = std::stoul(std::string(name.substr(2)), nullptr, 16);
    else if (name.size() > 1 && name[0] == '#')
      code = std::stoul(std::string(name.substr(1)), nullptr, 10);
    else
      known = false;
    if (!known || code == 0 || code > 0x7f) {  // only ASCII references occur in links
      out.append(text.substr(i, semi - i + 1));
    } else {
      out += static_cast<char>(code);
    }
    i = semi;
  }
  return out;
}

inline std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The values of attributes named `names` (ASCII case ignored), decoded.
inline std::vector<std::string> attribute_values(std::string_view html, const std::set<std::string>& names) {
  std::vector<std::string> out;
  for (std::size_t i = 0; (i = html.find('=', i)) != std::string_view::npos; ++i) {
    std::size_t end = i;
    while (end > 0 && html[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(html[start - 1])) || html[start - 1] == '-')) --start;
    if (start == end || start == 0 || !(html[start - 1] == ' ' || html[start - 1] == '\n' || html[start - 1] == '\t' ||
                                        html[start - 1] == '\r'))
      continue;
    std::string name(html.substr(start, end - start));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!names.count(name)) continue;
    std::size_t v = i + 1;
    while (v < html.size() && html[v] == ' ') ++v;
    if (v >= html.size() || (html[v] != '"' && html[v] != '\'')) continue;
    const std::size_t close = html.find(html[v], v + 1);
    if (close == std::string_view::npos) break;
    out.push_back(decode_entities(html.substr(v + 1, close - v - 1)));
    i = close;
  }
  return out;
}

// The string values after `"href":` in a contents script.
inline std::vector<std::string> script_hrefs(std::string_view script) {
  std::vector<std::string> out;
  constexpr std::string_view kKey = "\"href\":\"";
  for (std::size_t i = 0; (i = script.find(kKey, i)) != std::string_view::npos;) {
    i += kKey.size();
    std::string value;
    while (i < script.size() && script[i] != '"') {
      if (script[i] == '\\' && i + 1 < script.size()) ++i;
      value += script[i++];
    }
    out.push_back(value);
  }
  return out;
}

struct Report {
  std::size_t pages = 0;
  std::size_t links = 0;
  std::vector<std::string> broken;  // "page: link (why)"
};

// Links leaving the site (a scheme, a protocol-relative address) and script
// links are not checked.
inline bool is_external(std::string_view link) {
  if (link.rfind("//", 0) == 0) return true;
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t slash = link.find_first_of("/?#");
  return slash == std::string_view::npos || colon < slash;
}

inline Report check_site(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  Report report;
  std::map<std::string, std::set<std::string>> anchors;  // per target file
  auto anchors_of = [&](const fs::path& file) -> const std::set<std::string>& {
    const std::string key = file.string();
    auto it = anchors.find(key);
    if (it != anchors.end()) return it->second;
    std::set<std::string> ids;
    for (std::string& id : attribute_values(read_text(file), {"id", "name"})) ids.insert(std::move(id));
    return anchors.emplace(key, std::move(ids)).first->second;
  };
  auto check = [&](const fs::path& page, const std::string& link) {
    ++report.links;
    if (link.empty() || is_external(link)) return;
    const std::size_t hash = link.find('#');
    std::string path = percent_decode(link.substr(0, std::min(hash, link.find('?'))));
    const std::string fragment = hash == std::string::npos ? std::string() : percent_decode(link.substr(hash + 1));
    const fs::path target = path.empty() ? page : (page.parent_path() / path).lexically_normal();
    const std::string where = fs::relative(page, root).string() + ": " + link;
    if (!fs::is_regular_file(target)) {
      report.broken.push_back(where + " (no such file)");
      return;
    }
    if (!fragment.empty() && target.extension() == ".html" && !anchors_of(target).count(fragment))
      report.broken.push_back(where + " (no such anchor)");
  };
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& file = entry.path();
    if (file.extension() == ".html") {
      // The theme's own stored pages link as their scripts expect.
      if (fs::relative(file, root).string().rfind("themes/", 0) == 0) continue;
      ++report.pages;
      for (const std::string& link : attribute_values(read_text(file), {"href", "src"})) check(file, link);
    } else if (file.extension() == ".js" && file.parent_path().filename() == "toc") {
      // Contents scripts name pages relative to the site's root.
      for (const std::string& link : script_hrefs(read_text(file))) check(root / "index.html", link);
    }
  }
  return report;
}

}  // namespace lumenar::render::site_links
