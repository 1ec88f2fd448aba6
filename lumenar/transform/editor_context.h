#pragma once
// What one documentation-editor request needs to turn topic XML into a page
// and an edited page back into documentation XML: built per request, never
// cached.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error/error.h"
#include "support/xml/writer.h"
#include "platform/xslt/engine.h"
#include "platform/xslt/tidy.h"

namespace lumenar::transform {

// Links of editor pages call the host's Navigate with the cref.
class EditorHyperlinkGenerator : public ::platform::xslt::HyperlinkGenerator {
 public:
  // `mode` is ignored; an empty display name or title falls back to the
  // cref's readable name.
  support::Result<std::string> generate_hyperlink(std::string_view mode, std::string_view cref,
                                                  std::string_view display_name, std::string_view title) override;
};

// The text as the inside of a quoted script string: letters, digits and
// . : _ { } | , ( ) ~ @ as they are, every other character as \uXXXX
// (UTF-16 units; an invalid byte as U+FFFD). Nothing in the result is
// special to a script string, an address or an attribute value.
std::string javascript_string_body(std::string_view text);

// "T:Unit1.TList{T}" -> "Unit1.TList<T>": the part after the first ":", with
// "|" as ".", braces as angle brackets and "&lt;"/"&gt;" decoded.
std::string cref_display_name(std::string_view cref);

struct EditorTransformContext {
  support::xml::XmlWriter writer;
  ::platform::xslt::TransformProcessor html;
  ::platform::xslt::TransformProcessor xml;
  std::shared_ptr<EditorHyperlinkGenerator> hyperlink_generator;
  ::platform::xslt::TidyDocument tidy;

  // The toolchain folder is LUMENAR_TOOLCHAIN_DIR when set, else the folder
  // above the program's own folder.
  static support::Result<EditorTransformContext> create();
  // The same with the folder and program path given.
  static support::Result<EditorTransformContext> create(const std::filesystem::path& toolchain_dir,
                                                        const std::filesystem::path& module_path);
};

}  // namespace lumenar::transform
