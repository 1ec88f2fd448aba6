#pragma once
// INI files kept line by line: reading finds sections and keys ignoring
// ASCII case (the first of duplicates wins); writing changes or adds only
// the lines it must, so foreign sections, keys, comments and unreadable
// lines survive. Files are read with a size cap and replaced atomically.
//
// Text: UTF-8 (a leading byte-order mark is kept), lines ended by CR LF,
// LF or CR (written back with the file's first line end, CR LF for a new
// file). A line is blank, a comment (";" or "#" first), a section header
// ("[name]"), a key line ("key=value", both trimmed of blanks and tabs) or
// anything else, which is kept and ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/error/error.h"

namespace support::ini {

class IniFile {
 public:
  IniFile();
  // Any bytes parse; nothing is refused.
  static IniFile parse(std::string_view text);
  std::string to_string() const;

  bool section_exists(std::string_view section) const;
  // The value, or none when the section or key is missing.
  std::optional<std::string> read(std::string_view section, std::string_view key) const;
  std::string read_string(std::string_view section, std::string_view key, std::string_view default_value) const;
  // Decimal with an optional sign, or hexadecimal after "$" or "0x"; any
  // other text, or a number outside 32 bits, gives the default.
  int32_t read_integer(std::string_view section, std::string_view key, int32_t default_value) const;
  // An integer other than 0 is true.
  bool read_bool(std::string_view section, std::string_view key, bool default_value) const;

  // Changes the key's line, or adds it at the end of the section's keys, or
  // adds the section at the end of the file. Refused (nothing changes): a
  // section or key that is empty, has a line break or NUL, or that would
  // read back differently (blanks around it, "]" in a section, "=" or a
  // leading "[", ";" or "#" in a key), and a value with a line break, NUL
  // or blanks around it.
  support::Status write_string(std::string_view section, std::string_view key, std::string_view value);
  support::Status write_integer(std::string_view section, std::string_view key, int32_t value);
  // 1 or 0.
  support::Status write_bool(std::string_view section, std::string_view key, bool value);

 private:
  enum class LineKind : uint8_t { Blank, Comment, Key, Other };
  struct Line {
    std::string raw;
    LineKind kind = LineKind::Other;
    std::string key;    // Key lines
    std::string value;  // Key lines
  };
  struct Section {
    std::string name;
    std::string header;  // the raw header line; "" for the lines before the first header
    std::vector<Line> lines;
  };

  const Section* find_section(std::string_view name) const;
  const Line* find_key(const Section& section, std::string_view key) const;
  void add_section(Section section);

  bool bom_ = false;
  std::string eol_ = "\r\n";
  std::vector<Section> sections_;                   // [0]: the lines before the first header
  std::unordered_map<std::string, size_t> index_;  // ASCII-folded name -> first section
};

inline constexpr uint64_t kMaxIniFileSize = uint64_t{16} << 20;

// The file's image; an empty one when the file does not exist. Errors:
//   Cannot read "<path>": <system error>
//   Cannot read "<path>": the file is larger than <max> bytes
//   Cannot read "<path>": not a file
support::Result<IniFile> read_ini_file(const std::string& path, uint64_t max_size = kMaxIniFileSize);
// Replaces the file with the image (folder created, temporary file renamed
// over it). Error: Cannot write "<path>", caused by the system's error.
support::Status write_ini_file(const std::string& path, const IniFile& ini);

}  // namespace support::ini
