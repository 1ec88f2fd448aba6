#pragma once
// "API Documentation" XML: one `topic` element per documented item, the input
// of the HTML stylesheet. Written from the item's metadata, which a
// `TopicMetadataSource` (the symbol metadata builder) supplies.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/analysis/doc_kind.h"
#include "korvex/types/enums.h"
#include "support/error/error.h"
#include "support/xml/writer.h"

namespace lumenar::transform {

using korvex::analysis::DocKind;
using korvex::analysis::MemberGroupKind;
using korvex::types::Visibility;

struct ApiTypeArg;

// A cref (a documentation id, or a text beginning with "!" when unresolved),
// the text shown and the type arguments of a generic type.
struct ApiTypeRef {
  std::string cref;
  std::string display;
  std::vector<ApiTypeArg> args;
};

// A type argument: a plain type name or a reference.
struct ApiTypeArg {
  std::variant<std::string, ApiTypeRef> value;
};

// None, a plain type name or a reference.
using ApiType = std::variant<std::monostate, std::string, ApiTypeRef>;

struct ApiLink {
  std::string id;
  std::string name;
};

struct ApiParameter {
  std::string name;
  ApiType type;
};

struct ApiMember {
  std::string id;
  std::string name;
  std::string title;
  DocKind kind = DocKind::Method;
  Visibility visibility = Visibility::Public;
  bool deprecated = false;
  std::string deprecation;  // the message of `deprecated`; empty when it has none
  bool overloaded = false;
  bool is_static = false;
  std::optional<std::string> summary_xml;  // a whole "summary" element
  std::optional<ApiTypeRef> inherited_from;
  std::optional<ApiTypeRef> overrides;
};

// What the writer reads of one item's metadata.
struct ApiTopic {
  std::string title;
  std::string id;  // with its kind prefix
  std::string name;
  std::string full_name;
  DocKind kind = DocKind::Unit;
  std::optional<ApiLink> unit;
  std::optional<ApiLink> package;
  std::vector<std::string> type_parameters;
  std::vector<ApiParameter> parameters;
  std::optional<ApiTypeRef> returns;
  ApiType value_type;
  std::string prototype;
  std::vector<ApiLink> ancestors;  // nearest first
  std::vector<ApiLink> derived_types;
  std::vector<ApiLink> implements;
  std::vector<ApiLink> implemented_by;
  std::optional<ApiLink> overrides;
  // Present for a deprecated item: the message of `deprecated`, or empty.
  std::optional<std::string> deprecation;
  std::optional<std::vector<ApiMember>> members;  // inherited ones included
  std::uint32_t more_members = 0;                  // inherited members not listed
  std::optional<std::string> doc_xml;
};

// The metadata builder as this writer uses it.
class TopicMetadataSource {
 public:
  virtual ~TopicMetadataSource() = default;
  // The documentation root (the site's start page) titled `title`.
  virtual support::Result<ApiTopic> prepare(std::string_view title, uint16_t option_mask) = 0;
  virtual support::Result<ApiTopic> build_symbol(uint32_t symbol, uint16_t option_mask) = 0;
};

// Makes the builder; the flag is bit 8 of the option mask.
using TopicMetadataFactory = std::function<std::unique_ptr<TopicMetadataSource>(bool member_flag)>;

struct ApiDocumentationContext {
  TopicMetadataFactory make_builder;
  std::optional<std::string> title;  // of the root; "API Documentation" when absent
};

struct RootTopic {};
using ApiTarget = std::variant<RootTopic, uint32_t>;  // the root, or a symbol id

inline constexpr uint16_t kOptionRelationships = 1u << 1;
inline constexpr uint16_t kOptionMemberFlag = 1u << 8;

// Builds the target's metadata and writes its document into `writer`.
support::Status api_documentation_xml(support::xml::XmlWriter& writer, const ApiDocumentationContext& context,
                                      const ApiTarget& target, uint16_t option_mask);

void write_api_documentation_xml(support::xml::XmlWriter& writer, const ApiTopic& topic, uint16_t option_mask);
void write_type_reference(support::xml::XmlWriter& writer, const ApiTypeRef& ref);

// Members by group, each list in the order given.
void group_api_members(const std::vector<ApiMember>& members,
                       std::map<MemberGroupKind, std::vector<const ApiMember*>>& groups);

// The title with XML escaped and "<wbr />" before every "." and between a
// lower-case letter and a following upper-case one.
std::string title_with_breaks(std::string_view title);

// "private", "protected", "public" or "published".
std::string_view visibility_name(Visibility visibility);

}  // namespace lumenar::transform
