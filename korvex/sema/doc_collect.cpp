/*
 * Reports problems in documentation comments at their place in the source file, and prepares the
 * images those comments name for publishing. collect_doc_comment finds a symbol's comment, has it
 * parsed and maps each problem from the joined text back to a file line and column.
 * relocate_image_source handles one attribute at a time: it checks a src value, finds the file and
 * replaces the path with its target. Results gather in the context passed in, whose resource list
 * also keeps targets distinct from one image to the next.
 */
#include "korvex/sema/doc_collect.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "korvex/source/line_map.h"
#include "korvex/utils/doc_comment.h"
#include "korvex/xmldoc/xml_escape.h"
#include "support/core/name_hash.h"
#include "support/url/url.h"
#include "support/utf8/utf8.h"
#include "support/xml/reader.h"

namespace korvex::sema {

// Positions in the main file count from 1, with 0 meaning none. The whole comment must fit: with a
// main length of 100, position 91 and length 10 reach exactly 100 and pass, while length 11 gives
// none. The sums are 64-bit so that a large length cannot wrap.
std::optional<source::FileOffset> resolve_comment_start(const source::SourceMap& map, uint32_t pos, uint32_t len) {
  if (pos == 0) return std::nullopt;
  if (pos <= source::kLastMainPos) {
    if (uint64_t{pos} - 1 + len > map.main_len()) return std::nullopt;
    return map.resolve(pos);
  }
  // A comment must lie within a single include span; one that runs over its end has no single file
  // to point to.
  for (const source::IncludeSpan& s : map.includes())
    if (pos >= s.start && uint64_t{pos} + len <= s.end) return map.resolve(pos);
  return std::nullopt;
}

// Gives the width to add to a column for the marker: 4 when every line has a space or nothing
// after the slashes, otherwise 3 for the whole comment. One unspaced line is enough to decide for
// all of them. A line without the marker gives none.
std::optional<uint32_t> doc_comment_prefix_len(std::string_view text) {
  bool spaced = true;
  for (std::string_view line : utils::doc_comment_lines(text)) {
    size_t at = line.find("///");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 3);
    if (!rest.empty() && rest.front() != ' ') spaced = false;
  }
  return spaced ? 4 : 3;
}

// Any step that fails ends the call without adding a problem, so a symbol with no comment, no
// source map or no readable text is simply passed over.
void collect_doc_comment(DocCommentContext& cx, types::Sym sym) {
  std::optional<types::DocRange> range;
  // A supplied map is the only source: a symbol absent from it is not looked up in the database.
  if (cx.comments) {
    if (auto it = cx.comments->find(sym); it != cx.comments->end()) range = it->second;
  } else {
    range = cx.db.unit_doc_comment(cx.unit, sym);
  }
  if (!range) return;
  const source::SourceMap* map = cx.db.unit_source_map(cx.unit);
  if (!map) return;
  std::optional<source::FileOffset> start = resolve_comment_start(*map, range->pos, range->len);
  if (!start) return;
  std::optional<std::string_view> file_text = cx.db.source_file_text(start->file);
  // Ranges come from an earlier parse, so they are checked against the text at hand before substr;
  // the 64-bit sum keeps the check from wrapping.
  if (!file_text || uint64_t{start->offset} + range->len > file_text->size()) return;
  const std::string_view comment = file_text->substr(start->offset, range->len);

  std::optional<std::string> joined = utils::doc_comment_text(comment);
  if (!joined) return;
  std::optional<uint32_t> prefix = doc_comment_prefix_len(comment);
  if (!prefix) return;

  // The buffer is reused from symbol to symbol; only the problems are of interest here, not the
  // text left in it.
  cx.buffer.clear();
  support::Result<std::vector<DocParseProblem>> parsed = cx.parser.parse_symbol_doc(sym, cx.buffer);
  if (!parsed || parsed->empty()) return;

  support::Result<source::LineMap> joined_lines = source::LineMap::build(*joined);
  if (!joined_lines) return;
  source::LineCol at;
  // Line maps shared by the caller spare a rebuild for each comment of the same file; without one,
  // the map is built here.
  if (const source::LineMap* shared = cx.file_lines ? cx.file_lines(start->file) : nullptr) {
    at = shared->line_col(start->offset);
  } else {
    support::Result<source::LineMap> file_lines = source::LineMap::build(*file_text);
    if (!file_lines) return;
    at = file_lines->line_col(start->offset);
  }
  const std::vector<std::string_view> lines = utils::doc_comment_lines(comment);
  if (lines.empty()) return;
  for (DocParseProblem& p : *parsed) {
    // A problem may be placed at or past the end of the text, so offset and line are both clamped
    // to what exists.
    const source::LineCol lc = joined_lines->line_col(std::min<size_t>(p.offset, joined->size()));
    const size_t l = std::min<size_t>(lc.line, lines.size() - 1);
    const size_t marker = lines[l].find("///");
    // The joined text lacks indentation and marker, so both are added back. With prefix 4, column
    // 5 on a line indented by 2 becomes 5 + 2 + 4 = 11.
    uint32_t column = lc.col + static_cast<uint32_t>(marker == std::string_view::npos ? 0 : marker) + *prefix;
    // Only the first line begins partway into a file line; later ones are already measured from
    // their own start.
    if (l == 0) column += at.col;
    cx.problems.push_back(
        DocCommentProblem{std::move(p.message), start->file, at.line + static_cast<uint32_t>(l), column});
  }
}

namespace {

// Decodes each reference once, so a&amp;b.png becomes a&b.png. An ampersand without a semicolon,
// or a reference that cannot be resolved, fails the whole value.
std::optional<std::string> unescape_xml(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out += text.substr(i, amp - i);
    size_t semi = text.find(';', amp + 1);
    if (semi == std::string_view::npos) return std::nullopt;
    std::optional<std::string> r = support::xml::resolve_reference(text.substr(amp + 1, semi - amp - 1));
    if (!r) return std::nullopt;
    out += *r;
    i = semi + 1;
  }
  out += text.substr(i);
  return out;
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Folds the 64-bit hash to 32 bits by combining its halves, giving eight hex digits. The same path
// yields the same suffix on every run.
std::string hash_suffix(std::string_view source) {
  uint64_t h = 0xcbf29ce484222325u;  // FNV-1a
  for (unsigned char c : source) {
    h ^= c;
    h *= 0x100000001b3u;
  }
  return fmt::format("{:08x}", static_cast<uint32_t>(h ^ (h >> 32)));
}

// The target of `source` in the resources folder, distinct from the
// targets other sources already got.
std::string resource_target(const std::vector<ImageResource>& taken, const std::string& folder,
                            const std::filesystem::path& source) {
  // A source met before keeps its target. Otherwise the first to come gets the plain name: after
  // a/logo.png, b/logo.png becomes logo-, eight hex digits and .png, and should that be taken too,
  // -2, -3 and so on follow until a name is free.
  const std::string src = source.string();
  for (const ImageResource& r : taken)
    if (r.source == src) return r.target;
  auto clash = [&](const std::string& target) {
    for (const ImageResource& r : taken)
      if (r.source != src && support::names_equal(r.target, target)) return true;
    return false;
  };
  const std::filesystem::path dir(folder);
  std::string target = (dir / source.filename()).string();
  if (!clash(target)) return target;
  const std::string stem = source.stem().string(), ext = source.extension().string();
  const std::string hashed = stem + "-" + hash_suffix(src);
  target = (dir / (hashed + ext)).string();
  for (unsigned n = 2; clash(target); ++n) target = (dir / fmt::format("{}-{}{}", hashed, n, ext)).string();
  return target;
}

bool has_image_extension(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  for (std::string_view known : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg", ".webp", ".ico"})
    if (support::names_equal(ext, known)) return true;
  return false;
}

enum class ImageFile : uint8_t { Publishable, NotAnImage, Missing };

// Whether the build may copy the file into a published site. A comment can
// name any path, so only images qualify: an image extension, and a regular
// file whose real path has an image extension too (a link named logo.png
// may point at a key file).
ImageFile classify_image(const std::filesystem::path& p) {
  if (!has_image_extension(p)) return ImageFile::NotAnImage;
  std::error_code ec;
  // Looks at the link itself instead of following it, so that links can be told apart and resolved
  // separately below.
  const std::filesystem::file_status st = std::filesystem::symlink_status(p, ec);
  if (ec || !std::filesystem::exists(st)) return ImageFile::Missing;
  if (std::filesystem::is_regular_file(st)) return ImageFile::Publishable;
  // Directories, devices and the like end here, whatever their extension.
  if (!std::filesystem::is_symlink(st)) return ImageFile::NotAnImage;
  const std::filesystem::path real = std::filesystem::canonical(p, ec);
  if (ec) return ImageFile::Missing;  // a dangling link
  return std::filesystem::is_regular_file(real, ec) && has_image_extension(real) ? ImageFile::Publishable
                                                                                : ImageFile::NotAnImage;
}

}  // namespace

bool is_absolute_url(std::string_view text) {
  // Edge spaces and controls are ignored by URL parsing.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // A scheme starts with a letter and runs to the first colon. A path such as img/a.png stops at
  // the slash and is therefore relative.
  if (text.empty() || !ascii_alpha(text.front())) return false;
  size_t i = 1;
  while (i < text.size() && (ascii_alpha(text[i]) || ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.'))
    ++i;
  if (i >= text.size() || text[i] != ':') return false;
  const std::string_view scheme = text.substr(0, i);
  std::string_view rest = text.substr(i + 1);
  // Special schemes other than file need a host.
  for (std::string_view special : {"http", "https", "ws", "wss", "ftp"}) {
    if (!support::names_equal(scheme, special)) continue;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const size_t end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, end);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority.front() != ':';
  }
  return true;
}

// None means the attribute is dropped; attributes other than src pass through as they are.
// cx.problem is written only when there is something to report and is not cleared here, so the
// caller must reset it between attributes.
std::optional<XmlAttribute> relocate_image_source(ImageContext& cx, const support::Result<XmlAttribute>& attribute) {
  if (!attribute) return std::nullopt;
  if (attribute->name != "src") return *attribute;
  std::optional<std::string> value = unescape_xml(attribute->value);
  if (!value) return std::nullopt;
  // The check every link of a comment passes: a "javascript:" source (or
  // any scheme but http and https) is dropped and reported.
  if (!support::url::is_safe_link(*value)) {
    cx.problem = fmt::format("Image '{}' is not published: a source must be a relative path or an http or https address",
                             support::utf8::to_valid_lossy(*value));
    return std::nullopt;
  }
  // Turns Windows separators into ones that every platform's path parsing understands. Only this
  // copy changes: when the attribute is returned as written, its backslashes remain.
  for (char& c : *value)
    if (c == '\\') c = '/';
  if (is_absolute_url(*value)) return *attribute;

  std::filesystem::path path = std::filesystem::path(cx.base_dir) / *value;
  if (!path.is_absolute()) {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    path = cwd / path;
  }
  // Removes dot segments by text alone, so img/../a.png and a.png give the same source string and
  // thus share one target.
  path = path.lexically_normal();
  const std::string source = path.string();
  // Refused or missing: reported, and the element keeps what was written
  // (an empty source would hide both).
  switch (classify_image(path)) {
    case ImageFile::NotAnImage:
      cx.problem = fmt::format("Image '{}' is not published: {} is not an image file",
                               support::utf8::to_valid_lossy(*value),
                               support::utf8::to_valid_lossy(source));
      return *attribute;
    case ImageFile::Missing:
      cx.problem = fmt::format("Image '{}' not found: {}", support::utf8::to_valid_lossy(*value),
                               support::utf8::to_valid_lossy(source));
      return *attribute;
    case ImageFile::Publishable:
      break;
  }
  std::string target;
  if (cx.resources_folder) {
    const std::string name = path.filename().string();
    // The file name becomes part of a target in the resources folder, so it must be a real name
    // and valid UTF-8.
    if (name.empty() || name == "." || name == ".." || !support::utf8::is_valid(name)) return std::nullopt;
    target = resource_target(cx.resources, *cx.resources_folder, path);
  } else {
    target = source;
  }
  if (!support::utf8::is_valid(target)) return std::nullopt;
  // The target is plain text and has to be escaped again before it goes into the attribute. This
  // must come before the move into the resource list below.
  XmlAttribute out{attribute->name, xmldoc::escape_xml_attribute(target).to_string()};
  // An image used twice is listed twice, with equal source and target.
  cx.resources.push_back(ImageResource{source, std::move(target)});
  return out;
}

}  // namespace korvex::sema
