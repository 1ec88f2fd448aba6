#pragma once
// Documentation-comment collection: the problems the comment parser finds
// in one symbol's comment placed at their file, line and column, and the
// relocation of local image sources into the output's resources folder.
// Nothing here reports or throws: a comment that cannot be read, joined or
// parsed adds no problem, and an image source that cannot be resolved is
// dropped from its element.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/source/line_map.h"
#include "korvex/source/source_file.h"
#include "korvex/types/db.h"
#include "support/error/error.h"

namespace korvex::sema {

// A problem the comment parser reports: a byte offset into the joined text.
struct DocParseProblem {
  std::string message;
  uint32_t offset = 0;
};

// The documentation-comment parser of the code-insight layer, which holds
// the unit's comment map, source map, check options and resources folder.
class SymbolDocParser {
 public:
  virtual ~SymbolDocParser() = default;
  // Reads the symbol's comment, joins it into `buffer` (handed over empty)
  // and parses it as XML documentation.
  virtual support::Result<std::vector<DocParseProblem>> parse_symbol_doc(types::Sym sym, std::string& buffer) = 0;
};

struct DocCommentProblem {
  std::string message;
  source::SourceFile file;
  uint32_t line = 0;    // from 0
  uint32_t column = 0;  // bytes from the line start
  friend bool operator==(const DocCommentProblem&, const DocCommentProblem&) = default;
};

struct DocCommentContext {
  types::Db& db;
  types::Unit unit;  // its comment map and source map place the comments
  SymbolDocParser& parser;
  std::string& buffer;  // reused for every symbol
  std::vector<DocCommentProblem>& problems;
  // Optional, for checks of a whole unit: the unit's comments by symbol
  // (else each is looked up in the unit's list), and the line map of a file
  // (else built for every comment that has a problem).
  const std::unordered_map<types::Sym, types::DocRange>* comments = nullptr;
  std::function<const source::LineMap*(source::SourceFile)> file_lines = {};
};

// Appends the problems of the symbol's comment, in the parser's order.
void collect_doc_comment(DocCommentContext& cx, types::Sym sym);

// The file and offset where a comment of `len` bytes at unit position `pos`
// starts; none when it does not lie inside one text of the map (a stale
// comment table must not stop a walk, while the map panics on a position
// outside its spans).
std::optional<source::FileOffset> resolve_comment_start(const source::SourceMap& map, uint32_t pos, uint32_t len);

// The length of the marker removed from every line of a comment: 4 when
// every line longer than "///" goes on with a space, else 3; none when a
// line has no "///". Meant for a comment that utils::doc_comment_text joins.
std::optional<uint32_t> doc_comment_prefix_len(std::string_view text);

struct ImageResource {
  std::string source;  // absolute path of the image file
  std::string target;  // the path written into the element
  friend bool operator==(const ImageResource&, const ImageResource&) = default;
};

struct ImageContext {
  std::string base_dir;  // directory of the unit's main source file
  std::optional<std::string> resources_folder;
  // Shared by every comment of a build, so that targets stay distinct.
  std::vector<ImageResource>& resources;
  // Set by relocate_image_source when the image it was given is refused or
  // missing: the problem to report for the element.
  std::optional<std::string> problem;
};

// One attribute of an element as written (its value still escaped).
struct XmlAttribute {
  std::string name;
  std::string value;
  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

// The attribute to keep (a local image's `src` rewritten to its target in
// the resources folder), or none to drop it. A local `src` that names no
// image file ("Image '{}' is not published: {} is not an image file") or a
// file that does not exist ("Image '{}' not found: {}", the value as
// written and the path) is kept as written, not recorded, and the problem
// left in `cx.problem`. Two different images of one
// file name get distinct targets: the first keeps the name, every other
// gets a hash of its own source path before the extension (not a counter,
// so its target does not depend on how many collided before it); the same
// source always gets the target it got first.
std::optional<XmlAttribute> relocate_image_source(ImageContext& cx, const support::Result<XmlAttribute>& attribute);

// Whether the text parses as an absolute URL (any scheme; a drive letter
// reads as a one-letter scheme).
bool is_absolute_url(std::string_view text);

}  // namespace korvex::sema
