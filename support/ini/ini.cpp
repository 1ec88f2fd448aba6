/*
 * Holds INI text as sections of lines that keep their original text, so a file can be read,
 * changed in a few places and written back with its comments, order and spacing intact. Parsing
 * fills the sections and a case-insensitive index from name to position; reads go through that
 * index and then scan the section's lines. Writes change or add single lines, and to_string joins
 * the stored text again. The index holds positions, so named sections have to be added through
 * add_section and must not be reordered.
 */
#include "support/ini/ini.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/fs/local_file.h"
#include "support/core/name_hash.h"

namespace support::ini {

namespace {

constexpr std::string_view kIniBom = "\xEF\xBB\xBF";

// Strips spaces and tabs only. The result is a view into the caller's text, so it must not outlive
// it.
std::string_view ini_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Gives the form in which section names are indexed; storing and looking up must both use it.
std::string ini_fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(support::fold_ascii(static_cast<unsigned char>(c)));
  return out;
}

bool ini_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (support::fold_ascii(static_cast<unsigned char>(a[i])) != support::fold_ascii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The length of 3 is needed to get the NUL into the set, since a plain literal would end before
// it.
bool ini_has_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// An integer as the file's integer text: decimal, "$hex" or "0xhex".
std::optional<int32_t> ini_parse_integer(std::string_view text) {
  text = ini_trim(text);
  // The sign comes before the base prefix, so "-$10" is read as -16.
  bool negative = false;
  int base = 10;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // 64 bits leave room to adjust the value before the range check. "$80000000" is read as
  // 2147483648 and becomes -2147483648 once 2^32 is taken off.
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The number must use up the whole text: "12px" is refused, not read as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  // Hexadecimal text stands for the 32 bits it sets ("$FFFFFFFF" is -1).
  if (base == 16 && !negative && value > INT32_MAX && value <= UINT32_MAX) value -= int64_t{1} << 32;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

// The first section takes the lines before any header. It bypasses the index, so its keys can't be
// found by name, and it guarantees that sections_ is never empty, which parse and write_string
// rely on when they call back().
IniFile::IniFile() { sections_.emplace_back(); }

// Never fails: a line that fits no known form is kept as raw text and written out again.
IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  if (text.substr(0, kIniBom.size()) == kIniBom) {
    ini.bom_ = true;
    text.remove_prefix(kIniBom.size());
  }
  bool eol_seen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos) {
      pos = text.size();
    } else {
      const size_t brk = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
      // The first line break sets the one used for the whole file, so mixed endings come out
      // uniform.
      if (!eol_seen) {
        ini.eol_ = std::string(text.substr(end, brk));
        eol_seen = true;
      }
      pos = end + brk;
    }
    const std::string_view trimmed = ini_trim(raw);
    Line line;
    line.raw = std::string(raw);
    if (trimmed.empty()) {
      line.kind = LineKind::Blank;
    } else if (trimmed.front() == ';' || trimmed.front() == '#') {
      line.kind = LineKind::Comment;
    } else if (trimmed.front() == '[') {
      // The name ends at the first ']', but the header keeps the full line: "[ Main ] ; x" is
      // named "Main" and is still written back as it was. Without a ']' the line stays an ordinary
      // line of the current section.
      const size_t close = trimmed.find(']');
      if (close != std::string_view::npos) {
        Section section;
        section.name = std::string(ini_trim(trimmed.substr(1, close - 1)));
        section.header = std::move(line.raw);
        ini.add_section(std::move(section));
        continue;
      }
    } else if (const size_t eq = trimmed.find('='); eq != std::string_view::npos) {
      // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c".
      const std::string_view key = ini_trim(trimmed.substr(0, eq));
      if (!key.empty()) {
        line.kind = LineKind::Key;
        line.key = std::string(key);
        line.value = std::string(ini_trim(trimmed.substr(eq + 1)));
      }
    }
    ini.sections_.back().lines.push_back(std::move(line));
  }
  return ini;
}

void IniFile::add_section(Section section) {
  // The size before push_back is the position the new section will get. For a repeated name
  // emplace keeps the earlier entry, so lookups find the first section, while the later one is
  // still written out.
  index_.emplace(ini_fold(section.name), sections_.size());
  sections_.push_back(std::move(section));
}

// Each line gets a line break, so text whose last line had none gains one.
std::string IniFile::to_string() const {
  std::string out;
  if (bom_) out += kIniBom;
  for (const Section& section : sections_) {
    if (&section != &sections_.front()) {
      out += section.header;
      out += eol_;
    }
    for (const Line& line : section.lines) {
      out += line.raw;
      out += eol_;
    }
  }
  return out;
}

const IniFile::Section* IniFile::find_section(std::string_view name) const {
  const auto it = index_.find(ini_fold(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

// Returns the first match, so later duplicates of a key are not seen. write_string also changes
// the first one.
const IniFile::Line* IniFile::find_key(const Section& section, std::string_view key) const {
  for (const Line& line : section.lines) {
    if (line.kind == LineKind::Key && ini_equal(line.key, key)) return &line;
  }
  return nullptr;
}

bool IniFile::section_exists(std::string_view section) const { return find_section(section) != nullptr; }

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
  const Section* s = find_section(section);
  if (s == nullptr) return std::nullopt;
  const Line* line = find_key(*s, key);
  if (line == nullptr) return std::nullopt;
  return line->value;
}

// The default stands in for a missing key only; a key with an empty value gives an empty string.
std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view default_value) const {
  auto value = read(section, key);
  return value ? std::move(*value) : std::string(default_value);
}

int32_t IniFile::read_integer(std::string_view section, std::string_view key, int32_t default_value) const {
  const auto value = read(section, key);
  if (!value) return default_value;
  return ini_parse_integer(*value).value_or(default_value);
}

// Only numbers count: any integer but 0 is true, while a word such as "yes" doesn't parse and
// gives the default.
bool IniFile::read_bool(std::string_view section, std::string_view key, bool default_value) const {
  return read_integer(section, key, default_value ? 1 : 0) != 0;
}

// All checks run before any change, so an error leaves the contents as they were. They refuse text
// that parse would read back differently: a ']' would end a section name early, a leading ';'
// would turn a key into a comment, and outer blanks would be trimmed.
support::Status IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || ini_has_break(section) || ini_trim(section) != section ||
      section.find(']') != std::string_view::npos) {
    return support::Error(fmt::format("Invalid INI section name \"{}\"", section));
  }
  if (key.empty() || ini_has_break(key) || ini_trim(key) != key || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';' || key.front() == '#') {
    return support::Error(fmt::format("Invalid INI key \"{}\"", key));
  }
  if (ini_has_break(value) || ini_trim(value) != value) {
    return support::Error(fmt::format("Invalid value for the INI key \"{}\"", key));
  }
  const auto found = index_.find(ini_fold(section));
  if (found == index_.end()) {
    // A blank line between the last section and the new one.
    Section& last = sections_.back();
    // True when there is only the nameless first section and it has no lines; the new header then
    // goes at the very top, with no blank line before it.
    const bool file_empty = sections_.size() == 1 && last.lines.empty();
    if (!file_empty && (last.lines.empty() ? sections_.size() > 1 : last.lines.back().kind != LineKind::Blank)) {
      last.lines.push_back(Line{"", LineKind::Blank, {}, {}});
    }
    Section added;
    added.name = std::string(section);
    added.header = fmt::format("[{}]", section);
    added.lines.push_back(Line{fmt::format("{}={}", key, value), LineKind::Key, std::string(key), std::string(value)});
    add_section(std::move(added));
    return {};
  }
  Section& s = sections_[found->second];
  for (Line& line : s.lines) {
    if (line.kind == LineKind::Key && ini_equal(line.key, key)) {
      // An unchanged value leaves the line alone, spacing included.
      if (line.value == value) return {};
      // Uses the file's spelling of the key: writing 2 to "key" turns "Key = 1" into "Key=2".
      line.raw = fmt::format("{}={}", line.key, value);
      line.value = std::string(value);
      return {};
    }
  }
  // After the section's last line that is not blank.
  size_t at = s.lines.size();
  while (at > 0 && s.lines[at - 1].kind == LineKind::Blank) --at;
  // Trailing blank lines stay behind the new key, so they still separate this section from the
  // next.
  s.lines.insert(s.lines.begin() + static_cast<ptrdiff_t>(at),
                 Line{fmt::format("{}={}", key, value), LineKind::Key, std::string(key), std::string(value)});
  return {};
}

support::Status IniFile::write_integer(std::string_view section, std::string_view key, int32_t value) {
  return write_string(section, key, std::to_string(value));
}

support::Status IniFile::write_bool(std::string_view section, std::string_view key, bool value) {
  return write_string(section, key, value ? "1" : "0");
}

support::Result<IniFile> read_ini_file(const std::string& path, uint64_t max_size) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A missing file counts as an empty one. This is tested before `ec`, which may be set for a
  // missing path as well.
  if (status.type() == std::filesystem::file_type::not_found) return IniFile();
  if (ec) return support::Error(fmt::format("Cannot read \"{}\": {}", path, ec.message()));
  if (status.type() != std::filesystem::file_type::regular) {
    return support::Error(fmt::format("Cannot read \"{}\": not a file", path));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return support::Error(fmt::format("Cannot read \"{}\": {}", path, std::strerror(errno)));
  // One byte more than allowed tells a file that is too large.
  std::string text;
  // Starts with at most 64 KiB and doubles when full, so a large limit costs no memory for a small
  // file.
  text.resize(static_cast<size_t>(std::min<uint64_t>(max_size + 1, uint64_t{1} << 16)));
  size_t used = 0;
  while (in) {
    if (used == text.size()) {
      if (text.size() > max_size) break;
      text.resize(static_cast<size_t>(std::min<uint64_t>(text.size() * 2, max_size + 1)));
    }
    in.read(text.data() + used, static_cast<std::streamsize>(text.size() - used));
    // The last read usually comes up short and ends the loop, but the bytes it did get still
    // count.
    used += static_cast<size_t>(in.gcount());
  }
  if (in.bad()) return support::Error(fmt::format("Cannot read \"{}\": {}", path, std::strerror(errno)));
  if (used > max_size) {
    return support::Error(fmt::format("Cannot read \"{}\": the file is larger than {} bytes", path, max_size));
  }
  text.resize(used);
  return IniFile::parse(text);
}

support::Status write_ini_file(const std::string& path, const IniFile& ini) {
  auto status = platform::fs::write_replacing(path, ini.to_string());
  if (!status) return support::Error::with_cause(fmt::format("Cannot write \"{}\"", path), std::move(status).error());
  return {};
}

}  // namespace support::ini
