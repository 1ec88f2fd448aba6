#pragma once
// One pass over the XML of a documentation comment (its "///" prefixes
// already stripped): crefs are resolved through the analyser and rewritten
// to documentation ids, local image sources are moved to the resources
// folder, the summary element is located, and every problem is kept with
// its byte offset into the text. Problems never stop the pass. Events the
// pass does not change are written back byte for byte.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex/db/root_database.h"
#include "korvex/db/types_db.h"
#include "korvex/sema/doc_collect.h"
#include "korvex/source/line_map.h"
#include "korvex/types/ids.h"

namespace korvex::sema {
class UnitServices;
}

namespace korvex::analysis {

// An image a comment refers to: the absolute, normalised source file and
// the path written into the element.
using ImageRef = sema::ImageResource;

struct CrefError {
  enum class Kind : uint8_t {
    Syntax,       // message: "Xml doc syntax error: {message}"
    CrefSyntax,   // cref, message: "Cref syntax error '{cref}': {message}"
    Unresolved,   // cref: "Cref unresolved '{cref}'"
  };
  Kind kind = Kind::Syntax;
  std::string cref;
  std::string message;

  static CrefError syntax(std::string message) { return CrefError{Kind::Syntax, {}, std::move(message)}; }
  std::string display() const;
  friend bool operator==(const CrefError&, const CrefError&) = default;
};

struct DocProblem {
  std::string message;
  CrefError error;
  uint64_t offset = 0;  // bytes into the stripped comment text
  friend bool operator==(const DocProblem&, const DocProblem&) = default;
};

// Where a cref's target is declared: its file as a URI and the declaration's
// ranges (whole declaration, then its name).
struct CrefLocation {
  std::string uri;
  source::LineColRange range;
  source::LineColRange selection_range;
  friend bool operator==(const CrefLocation&, const CrefLocation&) = default;
};

struct ResolvedCref {
  std::string cref;  // display text of the cref as written
  std::string documentation_id;
  std::string full_name;
  // None when the target's unit has no source map or no location for it,
  // or when the target belongs to no unit.
  std::optional<CrefLocation> location;
  friend bool operator==(const ResolvedCref&, const ResolvedCref&) = default;
};

using ResolvedCrefs = std::unordered_map<std::string, ResolvedCref>;

// What a symbol's stored documentation keeps of a pass.
struct ParsedDoc {
  bool has_summary = false;
  uint64_t summary_start = 0;  // [start, end) is the whole summary element
  uint64_t summary_end = 0;
  std::string xml;
  friend bool operator==(const ParsedDoc&, const ParsedDoc&) = default;
};

// A top-level param element of a comment: its name attribute (none when it
// has none) and the offset of its "<".
struct ParamTag {
  std::optional<std::string> name;
  uint64_t offset = 0;
};

struct DocParse {
  ParsedDoc doc;
  std::vector<ParamTag> params;           // the top-level param elements, in order
  std::optional<uint64_t> returns_offset;  // of the first top-level returns element
  std::vector<ImageRef> images;  // this comment's, in order
  std::vector<DocProblem> problems;
  ResolvedCrefs resolved;  // by documentation id; a later cref replaces
  bool exclude = false;    // an empty exclude element occurs
  // Cleared by markup the reader refuses, by "Invalid start tag." and by an
  // element still open at the end (not by cref problems or unknown entity
  // references).
  bool well_formed = true;
};

// The database services one pass needs: the record interface and the
// analyser's unit services (read only). Made once per check, reused for
// every comment.
class DocXmlContext {
 public:
  explicit DocXmlContext(db::RootDatabase& db);
  ~DocXmlContext();
  DocXmlContext(const DocXmlContext&) = delete;
  DocXmlContext& operator=(const DocXmlContext&) = delete;

  db::RootDatabase& db() { return *db_; }
  db::TypesDb& types() { return types_; }
  sema::UnitServices& units();

 private:
  struct Units;
  db::RootDatabase* db_;
  db::TypesDb types_;
  std::unique_ptr<Units> units_;
};

struct DocXmlOptions {
  std::string_view unit_folder;  // folder of the unit's main source file
  std::optional<std::string_view> resources;  // resources folder name
  bool check_crefs = false;
  bool allow_unresolved = false;  // unresolved crefs are not problems
  // The run's images: image targets stay distinct from theirs, and this
  // comment's images are appended to it as well. None: this comment only.
  std::vector<ImageRef>* run_images = nullptr;
};

// The pass over `text` in the comment of `symbol`; `scratch` is reused
// between calls.
DocParse parse_comment_xml(DocXmlContext& cx, types::Sym symbol, std::string_view text, const DocXmlOptions& options,
                           std::string& scratch);

// The cref of a see, seealso or exception element as the documented symbol
// sees it. `cref_value` is the attribute's value, none when it is missing.
struct CrefOutcome {
  std::optional<ResolvedCref> resolved;
  std::optional<CrefError> error;  // always set when resolved is not
  // The new cref attribute value, none when the element stays unchanged
  // (a syntax problem).
  std::optional<std::string> new_cref;
  std::string written;  // the value as written, unescaped
};
CrefOutcome resolve_cref_value(DocXmlContext& cx, types::Sym symbol, std::optional<std::string_view> cref_value);

// "|" becomes ".", "{" and "}" become "<" and ">".
std::string cref_display_text(std::string_view text);

}  // namespace korvex::analysis
