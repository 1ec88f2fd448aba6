#pragma once
// The XSLT transform engine: the program's two compiled stylesheets (API
// documentation XML to an HTML page, edited design-page XHTML back to
// documentation XML), processors carrying one page's parameters and hyperlink
// generator, and the transform itself. The XML and XSLT libraries stay behind
// this header.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error/error.h"

namespace platform::xslt {

// Apartment set-up of the host platform. Nothing to set up here; it exists so
// that callers keep one shape on every platform and may call it any number
// of times.
support::Status com_initialize();

// The running program's file, read whole from /proc/self/exe.
support::Result<std::filesystem::path> current_module_path();

// The XML and XSLT libraries are opened when the first stylesheet is
// compiled; when they cannot be, compiling and transforming fail with the
// reason. This opens the XSLT library from `file` the same way: empty when
// every function the engine calls is there, else the reason, which names
// the file or the missing function.
std::string xslt_library_error(const char* file);

// Gives the HTML of one link. Shared between threads: must be callable from
// any of them.
class HyperlinkGenerator {
 public:
  virtual ~HyperlinkGenerator() = default;
  virtual support::Result<std::string> generate_hyperlink(std::string_view mode, std::string_view cref,
                                                          std::string_view display_name,
                                                          std::string_view title) = 0;
};

// The editor's page mode.
struct DocEditorMode {
  enum class Kind : uint8_t { Preview, Design };
  Kind kind = Kind::Preview;
  bool content_editable = false;  // Design only
};

struct TransformSettings {
  std::optional<DocEditorMode> mode;  // absent for pages of the documentation build
  bool compact = false;
  bool show_syntax_definition = false;
  std::optional<std::string> header_script;
  std::optional<std::string> header;
  std::optional<std::string> footer;
  std::shared_ptr<HyperlinkGenerator> hyperlink_generator;
};

class CompiledStylesheet;  // engine.cpp

class InputDocument;

// Who writes an HTML result: this module for the shapes it writes as the
// library does (the library for the rest), or always the library.
enum class HtmlWriter : uint8_t { Own, Library };

// One page producer's processor. Used by one thread at a time.
class TransformProcessor {
 public:
  TransformProcessor(TransformProcessor&&) noexcept;
  TransformProcessor& operator=(TransformProcessor&&) noexcept;
  ~TransformProcessor();

  const std::filesystem::path& toolchain_dir() const { return toolchain_dir_; }

  struct State;  // engine.cpp

 private:
  friend class TransformEngine;
  friend support::Status apply_settings(TransformProcessor&, const TransformSettings&);
  friend support::Status transform_with_xslt(TransformProcessor&, std::string_view, std::string&);
  friend support::Status transform_document(TransformProcessor&, InputDocument&, std::string&);
  friend void set_html_writer(TransformProcessor&, HtmlWriter);
  friend HtmlWriter last_html_writer(const TransformProcessor&);
  TransformProcessor(std::filesystem::path toolchain_dir, std::shared_ptr<const CompiledStylesheet> sheet);

  std::filesystem::path toolchain_dir_;
  std::unique_ptr<State> state_;
};

// Immutable after creation; processors share its compiled stylesheets and may
// outlive it.
class TransformEngine {
 public:
  // Compiles the program's two stylesheets. Fails with "Failed to load type
  // library from '{}'" when `type_library` is not a readable file.
  static support::Result<TransformEngine> create(std::filesystem::path toolchain_dir,
                                                 const std::filesystem::path& type_library);
  // The same over other stylesheet texts (tools and tests).
  static support::Result<TransformEngine> from_stylesheets(std::filesystem::path toolchain_dir,
                                                           std::string_view html_stylesheet,
                                                           std::string_view xml_stylesheet);

  // From the HTML stylesheet.
  support::Result<TransformProcessor> create_processor() const;
  // From the XML stylesheet.
  support::Result<TransformProcessor> create_second_processor() const;

  const std::filesystem::path& toolchain_dir() const { return toolchain_dir_; }

 private:
  TransformEngine() = default;
  std::filesystem::path toolchain_dir_;
  std::shared_ptr<const CompiledStylesheet> html_;
  std::shared_ptr<const CompiledStylesheet> xml_;
};

// Drops the previous page's parameters and generator and sets this page's.
support::Status apply_settings(TransformProcessor& processor, const TransformSettings& settings);

// Parses `xml` (no DTD loading, no entity expansion, no network) and runs the
// processor over it, appending the output to `out`. On failure `out` is left
// as it was.
support::Status transform_with_xslt(TransformProcessor& processor, std::string_view xml, std::string& out);

// A transform's input made node by node through the calls of
// support::xml::XmlWriter: the tree the parser would read from that
// writer's text (its indentation, texts and raw markup included), with no
// text written or read. What such a tree cannot stand for as the parser
// reads it (characters XML refuses, raw markup that is not well formed, a
// line end across the edge of raw markup) leaves it not ok(): the caller
// then writes the text and transforms that, which reports the fault as
// before. One per producer, begun with reset(), used by one thread at a
// time.
class InputDocument {
 public:
  InputDocument();
  ~InputDocument();
  InputDocument(InputDocument&&) noexcept;
  InputDocument& operator=(InputDocument&&) noexcept;

  // A new, empty document.
  void reset();
  void start_element(std::string_view name);
  // Only while a start tag is open; anywhere else a broken invariant.
  void attribute(std::string_view name, std::string_view value);
  void text(std::string_view content);
  // Content that is XML already.
  void raw(std::string_view content);
  void close_element(bool self_closing_allowed);
  void end_element() { close_element(false); }
  void text_element(std::string_view name, std::string_view content);
  bool ok() const;

  struct State;  // engine.cpp

 private:
  friend support::Status transform_document(TransformProcessor&, InputDocument&, std::string&);
  std::unique_ptr<State> state_;
};

// As transform_with_xslt over a document made node by node, which must be
// ok() (its elements still open are closed first). The document is used
// up: it is empty again afterwards.
support::Status transform_document(TransformProcessor& processor, InputDocument& input, std::string& out);

// Own by default; Library makes every result go through the library's
// writer (tests compare the two).
void set_html_writer(TransformProcessor& processor, HtmlWriter writer);
// Which writer wrote the processor's last result.
HtmlWriter last_html_writer(const TransformProcessor& processor);

// Checks that `xml` parses as a document; the error is the parse message
// "Error 0x{code}: {reason}{source line}\n{caret line}".
support::Status check_xml_document(std::string_view xml);

// The program's own stylesheets, as stored.
std::string_view html_stylesheet_text();
std::string_view xml_stylesheet_text();

}  // namespace platform::xslt
