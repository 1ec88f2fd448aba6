/*
 * Runs XSLT transforms with libxml2 and libxslt, whose functions are reached through tables filled
 * at run time. An engine compiles two stylesheets and shares them with its processors; a processor
 * keeps the parameters, the link generator and the buffers that are reused between runs. Input
 * comes either as XML text for the parser or as a tree built call by call in InputDocument, and
 * both ways meet in run_transform, which sets the parameters, applies the stylesheet and appends
 * the output. Settings stay in force until apply_settings is called again, and a processor serves
 * one thread at a time.
 */
#include "platform/xslt/engine.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <exception>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "support/core/shared_library.h"
#include "support/error/panic.h"
#include "support/utf8/utf8.h"
#include "platform/xslt/html_output.h"
#include "platform/xslt/type_library.h"
#include "support/xmldom/libxml.h"

namespace platform::xslt {

using support::Error;
using support::Result;
using support::Status;

namespace {

namespace xml = support::xmldom::libxml;

// The XSLT library's functions, opened with the XML library when the first
// stylesheet is compiled, not at every start of the program. Named as in
// the library.
struct XsltApi {
  // Each pointer takes its type from the library's own header through decltype, so the compiler
  // checks the calls made through this table. All stay null until load_xslt binds them.
  decltype(&::xsltInit) xsltInit = nullptr;
  decltype(&::xsltNewSecurityPrefs) xsltNewSecurityPrefs = nullptr;
  decltype(&::xsltSetSecurityPrefs) xsltSetSecurityPrefs = nullptr;
  decltype(&::xsltSecurityForbid) xsltSecurityForbid = nullptr;
  decltype(&::xsltSetDefaultSecurityPrefs) xsltSetDefaultSecurityPrefs = nullptr;
  decltype(&::xsltSetGenericErrorFunc) xsltSetGenericErrorFunc = nullptr;
  decltype(&::xsltParseStylesheetDoc) xsltParseStylesheetDoc = nullptr;
  decltype(&::xsltFreeStylesheet) xsltFreeStylesheet = nullptr;
  decltype(&::xsltNewTransformContext) xsltNewTransformContext = nullptr;
  decltype(&::xsltFreeTransformContext) xsltFreeTransformContext = nullptr;
  decltype(&::xsltSetCtxtSecurityPrefs) xsltSetCtxtSecurityPrefs = nullptr;
  decltype(&::xsltSetTransformErrorFunc) xsltSetTransformErrorFunc = nullptr;
  decltype(&::xsltRegisterExtFunction) xsltRegisterExtFunction = nullptr;
  decltype(&::xsltXPathGetTransformContext) xsltXPathGetTransformContext = nullptr;
  decltype(&::xsltEvalOneUserParam) xsltEvalOneUserParam = nullptr;
  decltype(&::xsltQuoteOneUserParam) xsltQuoteOneUserParam = nullptr;
  decltype(&::xsltApplyStylesheetUser) xsltApplyStylesheetUser = nullptr;
  decltype(&::xsltSaveResultTo) xsltSaveResultTo = nullptr;
  std::string error;  // why the library could not be loaded
};

constexpr const char* kXsltLibrary = "libxslt.so.1";

// The binds are not checked one by one: lib.ok() is asked once after the last. Callers must test
// `error` before they use a pointer, since a table with an error may hold null entries.
XsltApi load_xslt(const char* file) {
  XsltApi a;
  support::SharedLibrary lib(file);
  lib.bind(a.xsltInit, "xsltInit");
  lib.bind(a.xsltNewSecurityPrefs, "xsltNewSecurityPrefs");
  lib.bind(a.xsltSetSecurityPrefs, "xsltSetSecurityPrefs");
  lib.bind(a.xsltSecurityForbid, "xsltSecurityForbid");
  lib.bind(a.xsltSetDefaultSecurityPrefs, "xsltSetDefaultSecurityPrefs");
  lib.bind(a.xsltSetGenericErrorFunc, "xsltSetGenericErrorFunc");
  lib.bind(a.xsltParseStylesheetDoc, "xsltParseStylesheetDoc");
  lib.bind(a.xsltFreeStylesheet, "xsltFreeStylesheet");
  lib.bind(a.xsltNewTransformContext, "xsltNewTransformContext");
  lib.bind(a.xsltFreeTransformContext, "xsltFreeTransformContext");
  lib.bind(a.xsltSetCtxtSecurityPrefs, "xsltSetCtxtSecurityPrefs");
  lib.bind(a.xsltSetTransformErrorFunc, "xsltSetTransformErrorFunc");
  lib.bind(a.xsltRegisterExtFunction, "xsltRegisterExtFunction");
  lib.bind(a.xsltXPathGetTransformContext, "xsltXPathGetTransformContext");
  lib.bind(a.xsltEvalOneUserParam, "xsltEvalOneUserParam");
  lib.bind(a.xsltQuoteOneUserParam, "xsltQuoteOneUserParam");
  lib.bind(a.xsltApplyStylesheetUser, "xsltApplyStylesheetUser");
  lib.bind(a.xsltSaveResultTo, "xsltSaveResultTo");
  if (!lib.ok()) a.error = "cannot load the XSLT library: " + lib.error();
  return a;
}

struct Libraries {
  const xml::Api* xml = nullptr;
  XsltApi xslt;
  // Kept for the life of the process: it becomes the library's default here, and run_transform
  // also gives it to each context.
  xsltSecurityPrefsPtr prefs = nullptr;
  std::string error;  // empty when both loaded
};

// Loaded and set up once, thread-safe. Locks the stylesheets' file and
// network access down process-wide (the XML library's own set-up refuses
// external entities).
const Libraries& libraries() {
  // A local static is initialised by the first caller while other threads wait. A failed load is
  // remembered too, so later calls get the same error and do not try again.
  static const Libraries libs = [] {
    Libraries l;
    l.xml = xml::api();
    if (l.xml == nullptr) {
      l.error = xml::load_error();
      return l;
    }
    l.xslt = load_xslt(kXsltLibrary);
    if (!l.xslt.error.empty()) {
      l.error = l.xslt.error;
      return l;
    }
    const XsltApi& x = l.xslt;
    x.xsltInit();
    l.prefs = x.xsltNewSecurityPrefs();
    for (auto option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                        XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
      x.xsltSetSecurityPrefs(l.prefs, option, x.xsltSecurityForbid);
    }
    // The default covers work done without a transform context, such as compiling a stylesheet
    // that imports another. run_transform sets the same preferences on its own contexts.
    x.xsltSetDefaultSecurityPrefs(l.prefs);
    x.xsltSetGenericErrorFunc(nullptr, xml::on_generic_error);
    return l;
  }();
  return libs;
}

// Only reached once a stylesheet was compiled, so with both libraries loaded.
const xml::Api& xml_lib() { return *libraries().xml; }
const XsltApi& xslt_lib() { return libraries().xslt; }

// The result of a call into the host's automation layer, as its text.
std::string hresult_text(uint32_t code, std::string_view text) {
  // The code is padded to eight upper-case hex digits: the text "Failed" with code 0x57 gives
  // "Failed (0x00000057)".
  return fmt::format("{} (0x{:08X})", text, code);
}

// unique_ptr does not call its deleter for a null pointer, so xml_lib() is reached only for a
// document that exists, which means that the library is loaded.
struct DocDeleter {
  void operator()(xmlDoc* doc) const { xml_lib().xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// `parser`, when given, is reused: its dictionary of names is kept from
// one document to the next.
Result<DocPtr> parse_document(std::string_view text, xmlParserCtxt* parser = nullptr) {
  const Libraries& libs = libraries();
  if (!libs.error.empty()) return Error(libs.error);
  // The parser takes the length as an int, so the size is checked before the casts below can cut
  // it short.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return Error("Error 0x0: document too large\n");
  // Set up before parsing, because both the verdict and the message below are read from what it
  // collected.
  xml::ErrorCapture capture(*libs.xml);
  // No DTD loading, no entity substitution, no network: a document cannot
  // make us read anything but itself.
  xmlDoc* doc = parser != nullptr ? libs.xml->xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()),
                                                                nullptr, "UTF-8", xml::kSafeParseOptions)
                                  : libs.xml->xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                                            "UTF-8", xml::kSafeParseOptions);
  // libxml2 can report an error, for instance an undeclared namespace prefix, and still return a
  // tree. Such a tree is refused and freed below, so success means that no error was captured.
  if (doc != nullptr && !capture.has_error()) return DocPtr(doc);
  if (doc != nullptr) libs.xml->xmlFreeDoc(doc);
  return Error(capture.parse_message(text));
}

}  // namespace

// A top-level parameter of a stylesheet and the text of its default.
struct ParamDefault {
  std::string name;
  // The XPath source as written in the attribute, not its value: a string default still has its
  // quotes, as in 'preview'.
  std::string select;
};

// A compiled stylesheet; shared by the engine and every processor made from it.
class CompiledStylesheet {
 public:
  // Takes ownership of `style`, which must not be null, as the initialiser reads its output
  // settings at once. They are read a single time here because the compiled stylesheet does not
  // change between runs.
  CompiledStylesheet(xsltStylesheetPtr style, std::vector<ParamDefault> defaults)
      : style_(style), defaults_(std::move(defaults)), own_html_(detail::html_output_settings(*style)) {}
  // Frees the source document too, since the stylesheet owns it after a successful compile.
  // Copying is deleted because a second owner would free both again.
  ~CompiledStylesheet() { xslt_lib().xsltFreeStylesheet(style_); }
  CompiledStylesheet(const CompiledStylesheet&) = delete;
  CompiledStylesheet& operator=(const CompiledStylesheet&) = delete;
  xsltStylesheetPtr get() const { return style_; }
  // Whether its results may be written by detail::write_html_result.
  bool own_html() const { return own_html_; }

  // Whether the stylesheet's own default of parameter `name` is the value a
  // page would pass: `true()`, `false()` or a string in single quotes.
  // Such a parameter need not be passed (evaluating one costs as much as a
  // small page's transform of a few nodes).
  bool default_is(std::string_view name, std::string_view value, bool is_expression) const {
    // The first entry with this name decides. For a literal, the value design matches the select
    // 'design': 8 characters are 6 plus two quotes, both ends are quotes and the middle is equal.
    // A value that itself holds a single quote never matches and is passed as usual.
    for (const ParamDefault& d : defaults_) {
      if (d.name != name) continue;
      if (is_expression) return (value == "true()" || value == "false()") && d.select == value;
      return value.find('\'') == std::string_view::npos && d.select.size() == value.size() + 2 &&
             d.select.front() == '\'' && d.select.back() == '\'' &&
             std::string_view(d.select).substr(1, value.size()) == value;
    }
    // A parameter with no recorded default is reported as different, so run_transform passes it.
    return false;
  }

 private:
  xsltStylesheetPtr style_;
  std::vector<ParamDefault> defaults_;
  bool own_html_;
};

namespace {

// The text of an attribute without a namespace; none when absent.
std::optional<std::string> attribute_text(const xmlNode* element, std::string_view name) {
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->ns != nullptr || std::string_view(reinterpret_cast<const char*>(a->name)) != name) continue;
    std::string text;
    // The value may be spread over several child nodes, so their contents are joined. An attribute
    // that is present but empty gives an empty string, not none.
    for (const xmlNode* t = a->children; t != nullptr; t = t->next)
      if (t->content != nullptr) text += reinterpret_cast<const char*>(t->content);
    return text;
  }
  return std::nullopt;
}

// The stylesheet's top-level xsl:param elements with a select.
std::vector<ParamDefault> param_defaults(const xmlDoc* doc) {
  std::vector<ParamDefault> out;
  const xmlNode* root = xml_lib().xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  if (root == nullptr) return out;
  constexpr std::string_view kXslt = "http://www.w3.org/1999/XSL/Transform";
  // Looks only at direct children of the root, so parameters declared inside templates are not
  // taken for top-level ones. Elements are matched by namespace URI, whatever prefix the
  // stylesheet uses. A parameter with its default in its content has no select and is left out, so
  // default_is answers false for it.
  for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || n->ns == nullptr || n->ns->href == nullptr) continue;
    if (std::string_view(reinterpret_cast<const char*>(n->ns->href)) != kXslt) continue;
    if (std::string_view(reinterpret_cast<const char*>(n->name)) != "param") continue;
    auto name = attribute_text(n, "name");
    auto select = attribute_text(n, "select");
    if (name && select) out.push_back(ParamDefault{std::move(*name), std::move(*select)});
  }
  return out;
}

Result<std::shared_ptr<const CompiledStylesheet>> compile_stylesheet(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::move(doc).error();
  xml::ErrorCapture capture(xml_lib());
  // The defaults are copied out while the tree is still ours and as parsed; the compile below
  // takes the tree over.
  std::vector<ParamDefault> defaults = param_defaults(doc->get());
  // Ownership splits here: when compiling succeeds the stylesheet owns the tree, and when it
  // returns null the tree is still ours and has to be freed by hand.
  xmlDoc* raw = doc->release();
  xsltStylesheetPtr style = xslt_lib().xsltParseStylesheetDoc(raw);
  if (style == nullptr) {
    xml_lib().xmlFreeDoc(raw);
    return Error(capture.text_or("Failed to compile stylesheet"));
  }
  // Wrapped before the error count is checked, so the early return below releases the stylesheet
  // and its document through the destructor. libxslt can return a stylesheet and still have
  // counted errors in it.
  auto compiled = std::make_shared<const CompiledStylesheet>(style, std::move(defaults));
  if (style->errors > 0) return Error(capture.text_or("Failed to compile stylesheet"));
  return compiled;
}

}  // namespace

// Loads the named file afresh and does not go through libraries(), so the cached tables are
// neither used nor changed. An empty result means that every function was found.
std::string xslt_library_error(const char* file) { return load_xslt(file).error; }

Status com_initialize() { return {}; }

// Reads the link that Linux keeps to the running executable, so the result does not depend on the
// working directory or on how the program was started.
Result<std::filesystem::path> current_module_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(fmt::format("Failed to read the program's path ({})", ec.message()));
  return path;
}

// ---- engine ----

Result<TransformEngine> TransformEngine::create(std::filesystem::path toolchain_dir,
                                                const std::filesystem::path& type_library) {
  // The library is a resource of the program file: it must at least be there
  // to be read.
  std::error_code ec;
  // Both tests are needed: opening a directory as a stream can succeed on Linux, and a regular
  // file may still be unreadable. The contents are not read here; the stylesheets come from the
  // two text functions below.
  const bool regular = std::filesystem::is_regular_file(type_library, ec);
  std::ifstream probe(type_library, std::ios::binary);
  if (!regular || !probe) {
    // The most specific reason wins: the system's message if there is one, then the wrong kind of
    // file, then the failed open.
    std::string reason = ec ? ec.message() : !regular ? "not a regular file" : "cannot be opened for reading";
    return Error::with_cause(fmt::format("Failed to load type library from '{}'", type_library.string()),
                             Error(std::move(reason)));
  }
  return from_stylesheets(std::move(toolchain_dir), html_stylesheet_text(), xml_stylesheet_text());
}

Result<TransformEngine> TransformEngine::from_stylesheets(std::filesystem::path toolchain_dir,
                                                          std::string_view html_stylesheet,
                                                          std::string_view xml_stylesheet) {
  TransformEngine engine;
  engine.toolchain_dir_ = std::move(toolchain_dir);
  // The HTML stylesheet is handled first, then the XML one. The first failure returns and drops
  // the partly filled engine, so a caller never gets an engine with only one stylesheet.
  for (auto [text, slot] : {std::pair{html_stylesheet, &engine.html_}, std::pair{xml_stylesheet, &engine.xml_}}) {
    // Checked up front because parse_document tells the parser that the bytes are UTF-8.
    if (!support::utf8::is_valid(text)) return Error("stylesheet is not valid UTF-8");
    auto compiled = compile_stylesheet(text);
    if (!compiled) return std::move(compiled).error();
    *slot = std::move(*compiled);
  }
  return engine;
}

// ---- processor ----

namespace {

struct ParserDeleter {
  void operator()(xmlParserCtxt* c) const { xml_lib().xmlFreeParserCtxt(c); }
};

// Documents a processor's parser reads before it is made anew: its
// dictionary keeps every name and short text it met.
constexpr unsigned kDocumentsPerParser = 4096;

}  // namespace

struct TransformProcessor::State {
  struct Param {
    std::string name;
    std::string value;
    bool is_expression;  // `value` is an XPath expression (booleans), else a literal string
  };
  // Shared ownership keeps the compiled stylesheet alive even when the engine that made this
  // processor is gone.
  std::shared_ptr<const CompiledStylesheet> sheet;
  std::vector<Param> params;
  std::shared_ptr<HyperlinkGenerator> generator;
  // Reused from one transform to the next (one thread at a time uses a
  // processor): the input's parser with its dictionary, and the room the
  // output grew to.
  std::unique_ptr<xmlParserCtxt, ParserDeleter> parser;
  // Documents given to the current parser, counted whether or not they parsed; transform_with_xslt
  // replaces the parser when this reaches kDocumentsPerParser.
  unsigned parsed = 0;
  std::string scratch;
  // Own is a permission, not a promise: the stylesheet and the result must also suit that writer,
  // otherwise the library writes.
  HtmlWriter html_writer = HtmlWriter::Own;
  HtmlWriter last_writer = HtmlWriter::Library;
};

TransformProcessor::TransformProcessor(std::filesystem::path toolchain_dir,
                                       std::shared_ptr<const CompiledStylesheet> sheet)
    : toolchain_dir_(std::move(toolchain_dir)), state_(std::make_unique<State>()) {
  state_->sheet = std::move(sheet);
}
// Defaulted here, after State is defined, because destroying a unique_ptr to it needs the complete
// type.
TransformProcessor::TransformProcessor(TransformProcessor&&) noexcept = default;
TransformProcessor& TransformProcessor::operator=(TransformProcessor&&) noexcept = default;
TransformProcessor::~TransformProcessor() = default;

// Only copies a shared pointer to the compiled stylesheet, so making a processor compiles nothing.
// The second processor differs just in using the XML stylesheet.
Result<TransformProcessor> TransformEngine::create_processor() const {
  return TransformProcessor(toolchain_dir_, html_);
}
Result<TransformProcessor> TransformEngine::create_second_processor() const {
  return TransformProcessor(toolchain_dir_, xml_);
}

Status apply_settings(TransformProcessor& processor, const TransformSettings& settings) {
  auto& st = *processor.state_;
  // Everything from the previous call is dropped first, so a header or generator set earlier does
  // not carry over to settings that lack it.
  st.params.clear();
  st.generator.reset();
  auto boolean = [&](const char* name, bool value) { st.params.push_back({name, value ? "true()" : "false()", true}); };
  auto text = [&](const char* name, const std::optional<std::string>& value) {
    // Absent: the stylesheet's own default stays in force.
    if (value) st.params.push_back({name, *value, false});
  };
  const bool design = settings.mode && settings.mode->kind == DocEditorMode::Kind::Design;
  boolean("isDocEditor", settings.mode.has_value());
  // Passed even without an editor mode, in which case it is "preview"; isDocEditor is what tells
  // the two situations apart.
  st.params.push_back({"editorMode", design ? "design" : "preview", false});
  boolean("compact", settings.compact);
  boolean("contentEditable", design && settings.mode->content_editable);
  boolean("showSyntaxDefinition", settings.show_syntax_definition);
  text("headerScript", settings.header_script);
  text("header", settings.header);
  text("footer", settings.footer);
  if (settings.mode) {
    // The trailing separator lets the stylesheet append a relative name directly: "/opt/tools" is
    // passed as "/opt/tools/". Without an editor mode baseUri is not passed at all.
    std::string base = processor.toolchain_dir_.string();
    base += std::filesystem::path::preferred_separator;
    st.params.push_back({"baseUri", std::move(base), false});
  }
  st.generator = settings.hyperlink_generator;
  return {};
}

// ---- transform ----

namespace {

// Carries one run's generator into the extension function and its failure back out. It lives on
// run_transform's stack and is reached through the context's _private pointer; the generator is
// borrowed from the processor's state, which keeps it alive.
struct RunState {
  HyperlinkGenerator* generator = nullptr;
  std::optional<Error> failure;  // the generator call's failure, as the host reports it
  std::exception_ptr exception;
};

// Clearing the vector makes a second call do nothing. That matters in generate_hyperlink_fn, where
// an exception after the arguments were freed leads to fail(), which frees them again.
void free_args(std::vector<xmlXPathObjectPtr>& args) {
  for (auto* a : args) xml_lib().xmlXPathFreeObject(a);
  args.clear();
}

// Called by libxml2 when the stylesheet uses the hyperlink function. The arguments are taken off
// the XPath value stack and the link is pushed back as the result. Failures are stored in RunState
// and stop the transform, and run_transform turns them into its own error once the library has
// returned.
void generate_hyperlink_fn(xmlXPathParserContextPtr ctxt, int nargs) {
  xsltTransformContextPtr tctxt = xslt_lib().xsltXPathGetTransformContext(ctxt);
  auto* run = tctxt != nullptr ? static_cast<RunState*>(tctxt->_private) : nullptr;
  std::vector<xmlXPathObjectPtr> args;
  try {
    args.resize(nargs > 0 ? static_cast<size_t>(nargs) : 0);
    // The last argument is on top of the stack, so the vector is filled from the end and args[0]
    // is the first one written in the stylesheet.
    for (size_t i = args.size(); i-- > 0;) args[i] = xml_lib().valuePop(ctxt);
  } catch (...) {
    if (run != nullptr) run->exception = std::current_exception();
  }
  // Ends the call in every failing case: it records the first failure only, stops the transform,
  // marks the XPath evaluation as failed and frees the arguments. Later failures do not replace
  // the first, which is the one reported.
  auto fail = [&](uint32_t code, std::string_view text, std::optional<Error> inner) {
    if (run != nullptr && !run->failure) {
      Error e(hresult_text(code, text));
      run->failure = inner ? Error::with_cause(e.message(), std::move(*inner)) : std::move(e);
    }
    if (tctxt != nullptr) tctxt->state = XSLT_STATE_STOPPED;
    ctxt->error = XPATH_EXPR_ERROR;
    free_args(args);
  };
  // An exception kept from taking the arguments also ends up here; the "Not implemented" text is
  // then not seen, because run_transform rethrows the exception before it looks at `failure`.
  if (run == nullptr || run->generator == nullptr || run->exception) {
    fail(typelib::kENotImpl, "Not implemented", std::nullopt);
    return;
  }
  if (args.size() != 4) {
    fail(typelib::kEInvalidArg, "The parameter is incorrect.", std::nullopt);
    return;
  }
  for (auto* a : args) {
    // Nothing is converted: a number or node-set is refused, so the stylesheet has to pass real
    // strings, for example through string().
    if (a == nullptr || a->type != XPATH_STRING) {
      fail(typelib::kENotBstr, "Variant is not a BSTR", std::nullopt);
      return;
    }
  }
  // The view points into the argument object, so the arguments may be freed only after the
  // generator has returned.
  auto str = [](xmlXPathObjectPtr a) {
    return std::string_view(a->stringval != nullptr ? reinterpret_cast<const char*>(a->stringval) : "");
  };
  try {
    auto link = run->generator->generate_hyperlink(str(args[0]), str(args[1]), str(args[2]), str(args[3]));
    if (!link) {
      fail(typelib::kEFail, "Unspecified error", std::move(link).error());
      return;
    }
    free_args(args);
    // xmlXPathNewCString copies the text, so `link` may go away when this block ends.
    xml_lib().valuePush(ctxt, xml_lib().xmlXPathNewCString(link->c_str()));
  } catch (...) {
    // Never through the C library: rethrown once the transform has returned.
    run->exception = std::current_exception();
    fail(typelib::kEFail, "Unspecified error", std::nullopt);
  }
}

// Output callback for libxml2: returns the number of bytes taken, or -1 for failure. An exception
// from the string, such as running out of memory, is turned into -1 because it must not pass
// through C code.
int append_output(void* context, const char* bytes, int len) {
  try {
    static_cast<std::string*>(context)->append(bytes, static_cast<size_t>(len));
    return len;
  } catch (...) {
    return -1;
  }
}
// There is nothing to close: the string belongs to the processor's state and outlives the output
// buffer.
int close_output(void*) { return 0; }

struct TransformContextDeleter {
  void operator()(xsltTransformContext* c) const { xslt_lib().xsltFreeTransformContext(c); }
};

}  // namespace

// ---- input made node by node ----

namespace {

// Whether `text` holds only characters XML allows (and is UTF-8).
bool xml_characters(std::string_view text) {
  // Plain ASCII is passed byte by byte and only other bytes are decoded. Below 0x20 just tab, line
  // feed and carriage return are allowed. U+FFFE and U+FFFF are well-formed UTF-8 but not XML
  // characters, hence the extra test. Empty text is accepted.
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    if (b < 0x20) {
      if (b != '\t' && b != '\n' && b != '\r') return false;
      ++i;
      continue;
    }
    const support::utf8::Step step = support::utf8::step(text, i);
    if (step.code == support::utf8::kInvalidCode || step.code == 0xFFFE || step.code == 0xFFFF) return false;
    i += step.length;
  }
  return true;
}

bool xml_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// The writer's state (as support::xml::XmlWriter keeps it, to place the
// same indentation), the document, its open elements, and the character
// data since the last markup: what the parser would join into one text.
struct InputDocument::State {
  enum class Writer : uint8_t { Empty, Element, Attribute, Text, Closed };
  DocPtr doc;
  // Innermost element last. After a failure null entries are pushed, so that starts and closes
  // stay balanced.
  std::vector<xmlNode*> open;
  std::string pending;
  std::string scratch;
  std::string name_scratch;
  Writer writer = Writer::Empty;
  bool written = false;  // anything in the writer's text yet
  char last = 0;         // its last character
  uint16_t depth = 0;
  // Stays set until reset(). Later calls still keep the writer's state up to date but add no more
  // nodes, and ok() reports the failure at the end.
  bool failed = false;

  bool start_tag_open() const { return writer == Writer::Element || writer == Writer::Attribute; }
  bool simple_markup(std::string_view content);
  // The tree needs nothing for the end of a start tag; only the writer's state changes. The
  // remembered '>' is what makes a following child element begin on a new line.
  void close_start_tag() {
    if (!start_tag_open()) return;
    last = '>';
    writer = Writer::Text;
  }
  // Character data the writer writes.
  void chars(std::string_view text) {
    if (text.empty()) return;
    pending += text;
    last = text.back();
    written = true;
  }
  // Four spaces for each level: depth 2 gives eight.
  void indent() { chars(std::string(size_t{depth} * 4, ' ')); }
  // Gives the C library the NUL-terminated string it needs. The pointer is good only until the
  // next call, so attribute() keeps the name in name_scratch while the value is here.
  const char* z(std::string_view text) {
    scratch.assign(text);
    return scratch.c_str();
  }

  // The character data so far as a text of the innermost open element:
  // line ends as the parser reads them, joined to a text just before it.
  // Outside the root only blanks may stand (the parser drops them).
  void flush() {
    if (pending.empty()) return;
    if (failed) {
      pending.clear();
      return;
    }
    if (open.empty()) {
      if (!xml_blank(pending)) failed = true;
      pending.clear();
      return;
    }
    std::string& t = pending;
    // Follows XML's line-end rule: a carriage return before a line feed is dropped, and any other
    // becomes a line feed. "a\r\nb\rc" turns into "a\nb\nc".
    if (t.find('\r') != std::string::npos) {
      std::string n;
      n.reserve(t.size());
      for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\r') n += t[i];
        else if (i + 1 == t.size() || t[i + 1] != '\n') n += '\n';
      }
      t = std::move(n);
    }
    const xml::Api& a = xml_lib();
    xmlNode* text = a.xmlNewDocTextLen(doc.get(), BAD_CAST t.data(), static_cast<int>(t.size()));
    // When the last child is already a text, xmlAddChild appends to it and frees the new node, so
    // `text` must not be used after this call.
    if (text == nullptr || a.xmlAddChild(open.back(), text) == nullptr) failed = true;
    t.clear();
  }
};

// Makes no document yet: ok() is false until reset() has run, so reset() comes before the first
// element.
InputDocument::InputDocument() : state_(std::make_unique<State>()) {}
InputDocument::~InputDocument() = default;
InputDocument::InputDocument(InputDocument&&) noexcept = default;
InputDocument& InputDocument::operator=(InputDocument&&) noexcept = default;

void InputDocument::reset() {
  State& s = *state_;
  s.doc.reset();
  s.open.clear();
  s.pending.clear();
  s.writer = State::Writer::Empty;
  s.written = false;
  s.last = 0;
  s.depth = 0;
  // Testing the load here is what allows the other methods to use xml_lib() as long as `failed` is
  // not set.
  s.failed = !libraries().error.empty();
  if (s.failed) return;
  const xml::Api& a = xml_lib();
  // As the parser makes it: a dictionary for the names, UTF-8, and the
  // options it was read with.
  xmlDoc* doc = a.xmlNewDoc(BAD_CAST "1.0");
  if (doc == nullptr) {
    s.failed = true;
    return;
  }
  // Owned from here on, so if one of the allocations below fails the document is still freed. Its
  // dictionary and encoding are released along with it.
  s.doc.reset(doc);
  doc->dict = a.xmlDictCreate();
  doc->encoding = a.xmlStrdup(BAD_CAST "UTF-8");
  doc->parseFlags = xml::kSafeParseOptions;
  doc->properties = XML_DOC_WELLFORMED | XML_DOC_NSVALID;
  if (doc->dict == nullptr || doc->encoding == nullptr) s.failed = true;
}

bool InputDocument::ok() const { return !state_->failed && state_->doc != nullptr; }

// Adds the line break and indentation to the parent first and then the new node, so the order of
// children matches parsed text. For a root a with an empty child b, a receives "\n" and four
// spaces, then b, and on closing "\n".
void InputDocument::start_element(std::string_view name) {
  State& s = *state_;
  s.close_start_tag();
  // Nothing has been written before the root, so it gets no line break. After a closed element the
  // text already ends in one, and no second is added.
  if (s.written && s.last != '\n') s.chars("\n");
  if (!s.open.empty()) ++s.depth;
  s.indent();
  // Must come before the node is attached: the pending text belongs to the parent and has to stand
  // ahead of the new element.
  s.flush();
  s.writer = State::Writer::Element;
  s.last = name.empty() ? '<' : name.back();
  s.written = true;
  if (s.failed) {
    s.open.push_back(nullptr);
    return;
  }
  const xml::Api& a = xml_lib();
  xmlNode* node = a.xmlNewDocNode(s.doc.get(), nullptr, BAD_CAST s.z(name), nullptr);
  if (node == nullptr || name.empty() || !xml_characters(name)) {
    s.failed = true;
  } else if (s.open.empty()) {
    if (a.xmlDocGetRootElement(s.doc.get()) != nullptr) s.failed = true;  // a second root
    else a.xmlDocSetRootElement(s.doc.get(), node);
  } else if (a.xmlAddChild(s.open.back(), node) == nullptr) {
    s.failed = true;
  }
  // A node that was not attached belongs to nobody and is freed here. One with a parent is left to
  // the document.
  if (s.failed && node != nullptr && node->parent == nullptr) a.xmlFreeNodeList(node);
  s.open.push_back(s.failed ? nullptr : node);
}

// Valid only straight after start_element or another attribute; once content has been added the
// start tag counts as closed and the call panics. The value is given as plain text, since
// xmlNewProp takes it literally and needs no escaping.
void InputDocument::attribute(std::string_view name, std::string_view value) {
  State& s = *state_;
  if (!s.start_tag_open()) support::panic("assertion failed: matches!(self.state, State::Element | State::Attribute)");
  s.writer = State::Writer::Attribute;
  s.last = '"';
  if (s.failed) return;
  if (!xml_characters(value) || name.empty() || !xml_characters(name)) {
    s.failed = true;
    return;
  }
  s.name_scratch.assign(name);
  if (xml_lib().xmlNewProp(s.open.back(), BAD_CAST s.name_scratch.c_str(), BAD_CAST s.z(value)) == nullptr)
    s.failed = true;
}

// The content is queued unescaped, because a tree holds the characters themselves. It becomes a
// node only at the next flush, so several calls in a row end up as one text.
void InputDocument::text(std::string_view content) {
  State& s = *state_;
  s.close_start_tag();
  if (!xml_characters(content)) s.failed = true;
  s.chars(content);
  // Escaped, the writer's text ends in ';' after any of these.
  if (!content.empty() && (s.last == '<' || s.last == '>' || s.last == '&')) s.last = ';';
  s.writer = State::Writer::Text;
}

namespace {

// Narrower than XML's own rule: ASCII only and no colon. Names with a prefix or other letters make
// simple_markup give up and go to the parser, which also resolves namespaces.
bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// One step of simple markup: a character reference or one of the five
// predefined entities, decoded into `out`. False for anything else.
bool decode_reference(std::string_view ref, std::string& out) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  for (const auto& [name, c] : kNamed) {
    if (ref == name) {
      out += c;
      return true;
    }
  }
  if (ref.size() < 2 || ref[0] != '#') return false;
  const bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  // Eight digits at most keep the sum within 32 bits, as eight hex digits reach 0xFFFFFFFF at the
  // highest.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t code = 0;
  for (char d : digits) {
    int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
    if (v < 0) return false;
    // For "#x41" this gives 4, then 4 * 16 + 1 = 65, the letter A; "#65" gives the same in
    // decimal.
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
  }
  // The ranges that XML allows for a character. Zero, surrogates and U+FFFE are outside them even
  // when written as a reference.
  const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                       (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
  if (!allowed) return false;
  support::utf8::append(out, code);
  return true;
}

}  // namespace

// Raw markup of the simplest shapes (texts, the predefined entities and
// character references, elements without attributes, empty or not), as
// the page's titles and member notes have it, made here as the parser
// would make it. False, with nothing made, for anything else.
bool InputDocument::State::simple_markup(std::string_view content) {
  // Line ends are the parser's to read.
  if (content.find('\r') != std::string_view::npos) return false;
  // The work is done in two passes: the first only collects pieces, the second makes nodes. The
  // tree is therefore untouched whenever the first pass returns false, and the parser can take the
  // same content from the start.
  struct Piece {
    enum Kind : uint8_t { Text, Open, Close, Empty } kind;
    std::string text;  // decoded text, or the element's name
  };
  std::vector<Piece> pieces;
  // Names of the elements opened within this content and not yet closed, as views into it; an end
  // tag has to match the last.
  std::vector<std::string_view> names;
  std::string text;
  auto end_text = [&] {
    if (!text.empty()) pieces.push_back({Piece::Text, std::move(text)});
    // A moved-from string has no set content, so it is emptied explicitly before more text is
    // gathered.
    text.clear();
  };
  size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    if (c == '&') {
      const size_t semi = content.find(';', i);
      // The decoded character joins the text gathered so far, so "a&amp;b" gives a single piece
      // "a&b".
      if (semi == std::string_view::npos || !decode_reference(content.substr(i + 1, semi - i - 1), text)) return false;
      i = semi + 1;
      continue;
    }
    if (c != '<') {
      // With no further '<' or '&' the search returns npos, which min cuts to the end of the
      // content.
      const size_t next = std::min(content.find_first_of("<&", i), content.size());
      const std::string_view run = content.substr(i, next - i);
      // XML forbids "]]>" in character data, so this is left for the parser to report.
      if (run.find("]]>") != std::string_view::npos || !xml_characters(run)) return false;
      text += run;
      i = next;
      continue;
    }
    // A tag: "<name>", "<name/>", "</name>", blanks allowed before the end.
    const bool closing = i + 1 < content.size() && content[i + 1] == '/';
    size_t j = i + (closing ? 2 : 1);
    // Comments, CDATA sections and processing instructions go on with '!' or '?' here and are left
    // to the parser.
    if (j >= content.size() || !name_start(content[j])) return false;
    const size_t name_at = j;
    while (j < content.size() && name_char(content[j])) ++j;
    const std::string_view name = content.substr(name_at, j - name_at);
    while (j < content.size() && (content[j] == ' ' || content[j] == '\t' || content[j] == '\n')) ++j;
    const bool empty = !closing && j + 1 < content.size() && content[j] == '/' && content[j + 1] == '>';
    // Anything else after the name and blanks, such as an attribute, is not a simple shape.
    if (!empty && (j >= content.size() || content[j] != '>')) return false;
    end_text();
    if (closing) {
      if (names.empty() || names.back() != name) return false;
      names.pop_back();
      pieces.push_back({Piece::Close, {}});
    } else if (empty) {
      pieces.push_back({Piece::Empty, std::string(name)});
    } else {
      names.push_back(name);
      pieces.push_back({Piece::Open, std::string(name)});
    }
    i = j + (empty ? 2 : 1);
  }
  end_text();
  if (!names.empty()) return false;
  // Made: texts join the texts beside them, as the parser's do.
  const xml::Api& a = xml_lib();
  // Starts with the element that is open in the document; an Open piece pushes its node and a
  // Close piece pops it. "x<b>y</b>" adds the text x and the element b to the open element, and y
  // to b.
  std::vector<xmlNode*> parents{open.back()};
  for (Piece& p : pieces) {
    if (p.kind == Piece::Close) {
      parents.pop_back();
      continue;
    }
    xmlNode* node = p.kind == Piece::Text
                        ? a.xmlNewDocTextLen(doc.get(), BAD_CAST p.text.data(), static_cast<int>(p.text.size()))
                        : a.xmlNewDocNode(doc.get(), nullptr, BAD_CAST p.text.c_str(), nullptr);
    if (node == nullptr || a.xmlAddChild(parents.back(), node) == nullptr) {
      failed = true;
      // True although it failed: nodes may already have been added, so the parser must not process
      // the same content again. raw()'s caller sees the failure through ok().
      return true;
    }
    if (p.kind == Piece::Open) parents.push_back(node);
  }
  return true;
}

void InputDocument::raw(std::string_view content) {
  State& s = *state_;
  s.close_start_tag();
  // Without '<' or '&' the content is mere character data and is queued like text, unescaped
  // characters included.
  if (content.find_first_of("<&") == std::string_view::npos) {
    if (!xml_characters(content)) s.failed = true;
    s.chars(content);
    return;
  }
  // Markup: read by the parser in the place it stands. A line end the
  // parser would read across the edge of the markup is left to the text.
  if (s.open.empty() || (!s.pending.empty() && s.pending.back() == '\r') || content.back() == '\r' ||
      content.size() > static_cast<size_t>(INT32_MAX))
    s.failed = true;
  // Text queued earlier has to be in the tree before the nodes made from the markup.
  s.flush();
  s.last = content.back();
  s.written = true;
  if (s.failed || s.simple_markup(content)) return;
  const xml::Api& a = xml_lib();
  xml::ErrorCapture capture(a);
  xmlNode* list = nullptr;
  // Parses the fragment as if it stood inside the open element, so that the namespaces in scope
  // there apply. The nodes come back as a separate list that is not yet part of the tree.
  const xmlParserErrors rc = a.xmlParseInNodeContext(s.open.back(), content.data(), static_cast<int>(content.size()),
                                                     xml::kSafeParseOptions, &list);
  if (rc != XML_ERR_OK || capture.has_error()) {
    if (list != nullptr) a.xmlFreeNodeList(list);
    s.failed = true;
    return;
  }
  while (list != nullptr) {
    xmlNode* node = list;
    // The next node is read before this one is added, because xmlAddChild can merge a text into
    // its neighbour and free it. The links are cleared so that each node is added, or freed on
    // failure, by itself.
    list = node->next;
    node->next = node->prev = nullptr;
    node->parent = nullptr;
    if (a.xmlAddChild(s.open.back(), node) == nullptr) {
      a.xmlFreeNodeList(node);
      if (list != nullptr) a.xmlFreeNodeList(list);
      s.failed = true;
      return;
    }
  }
}

void InputDocument::close_element(bool self_closing_allowed) {
  State& s = *state_;
  if (s.open.empty()) support::panic("XmlWriter: an element closed with none open");
  if (self_closing_allowed && s.start_tag_open()) {
    s.last = '>';
  } else {
    // Only an element whose last content was a child element gets its end tag on an indented line
    // of its own. After text nothing is added, as blanks there would change the content.
    if (!s.start_tag_open() && s.writer == State::Writer::Closed) s.indent();
    s.last = '>';
  }
  // Flushed before the pop, since the pending text belongs to the element being closed. The line
  // feed queued afterwards goes to its parent.
  s.flush();
  s.open.pop_back();
  s.chars("\n");
  if (s.depth > 0) --s.depth;
  s.writer = State::Writer::Closed;
}

void InputDocument::text_element(std::string_view name, std::string_view content) {
  start_element(name);
  text(content);
  end_element();
}

namespace {

Status run_transform(TransformProcessor::State& st, DocPtr doc, std::string& out);

}  // namespace

Status transform_with_xslt(TransformProcessor& processor, std::string_view xml, std::string& out) {
  auto& st = *processor.state_;
  // The parser is made on first use and replaced after kDocumentsPerParser documents. If the
  // libraries did not load it stays null, and parse_document returns the load error.
  if (libraries().error.empty() && (!st.parser || st.parsed >= kDocumentsPerParser)) {
    st.parser.reset(xml_lib().xmlNewParserCtxt());
    st.parsed = 0;
  }
  ++st.parsed;
  auto doc = parse_document(xml, st.parser.get());
  if (!doc) return std::move(doc).error();
  return run_transform(st, std::move(*doc), out);
}

// Closes the elements still open, takes the tree out of `input` and resets it, so the caller can
// start the next document at once. When the error below is returned no reset takes place, and the
// caller has to do it before using `input` again.
Status transform_document(TransformProcessor& processor, InputDocument& input, std::string& out) {
  InputDocument::State& s = *input.state_;
  while (!s.open.empty()) input.end_element();
  s.flush();
  // ok() is tested first, so the library is not reached when it failed to load.
  if (!input.ok() || s.doc == nullptr || xml_lib().xmlDocGetRootElement(s.doc.get()) == nullptr)
    return Error("Error 0x0: the document was not made\n");
  DocPtr doc = std::move(s.doc);
  input.reset();
  return run_transform(*processor.state_, std::move(doc), out);
}

namespace {

Status run_transform(TransformProcessor::State& st, DocPtr doc, std::string& out) {
  xsltStylesheetPtr style = st.sheet->get();

  const XsltApi& x = xslt_lib();
  xml::ErrorCapture capture(xml_lib());
  // Refers to `doc`, a parameter, which outlives this local and is freed after it.
  std::unique_ptr<xsltTransformContext, TransformContextDeleter> tctxt(x.xsltNewTransformContext(style, doc.get()));
  if (!tctxt) return Error::with_cause("Failed to transform data", Error("out of memory"));
  RunState run;
  run.generator = st.generator.get();
  tctxt->_private = &run;
  x.xsltSetCtxtSecurityPrefs(libraries().prefs, tctxt.get());
  x.xsltSetTransformErrorFunc(tctxt.get(), nullptr, xml::on_generic_error);
  // Documents loaded during the transform are parsed under the same limits as the input.
  tctxt->parserOptions = xml::kSafeParseOptions;
  // Without a generator the function is not registered, so a stylesheet that calls it meets an
  // unknown function.
  if (st.generator) {
    x.xsltRegisterExtFunction(tctxt.get(), BAD_CAST typelib::kGenerateHyperlink.data(),
                            BAD_CAST typelib::kExtensionNamespace.data(), generate_hyperlink_fn);
  }
  for (const auto& p : st.params) {
    if (st.sheet->default_is(p.name, p.value, p.is_expression)) continue;
    // Booleans are evaluated as XPath. Other values go through the quoting call, which takes them
    // literally, so quotes or XPath syntax in a header text stay plain text.
    int rc = p.is_expression ? x.xsltEvalOneUserParam(tctxt.get(), BAD_CAST p.name.c_str(), BAD_CAST p.value.c_str())
                             : x.xsltQuoteOneUserParam(tctxt.get(), BAD_CAST p.name.c_str(), BAD_CAST p.value.c_str());
    if (rc != 0) return Error::with_cause("Failed to transform data", Error(capture.text_or("bad parameter " + p.name)));
  }
  DocPtr result(x.xsltApplyStylesheetUser(style, doc.get(), nullptr, nullptr, nullptr, tctxt.get()));
  // The order matters: an exception or a failed generator call also stops the transform, so the
  // general check further down would hide its cause behind a less exact message.
  if (run.exception) std::rethrow_exception(run.exception);
  if (run.failure) return Error::with_cause("Failed to transform data", std::move(*run.failure));
  // The library may hand back a partial result after stopping, so the context's state is checked
  // as well as the pointer.
  if (!result || tctxt->state != XSLT_STATE_OK) {
    return Error::with_cause("Failed to transform data", Error(capture.text_or("the transform stopped")));
  }
  // Our own writer is several times cheaper than the library's; it gives
  // the library's bytes for the shapes it knows and leaves it the rest.
  st.last_writer = HtmlWriter::Library;
  if (st.html_writer == HtmlWriter::Own && st.sheet->own_html() && detail::write_html_result(*result, out)) {
    st.last_writer = HtmlWriter::Own;
    return {};
  }
  std::string& scratch = st.scratch;
  // Clearing keeps the room the string grew to in earlier runs. The bytes go to `out` only after
  // writing and closing both succeeded, so a failure here adds none of them.
  scratch.clear();
  xmlOutputBufferPtr sink = xml_lib().xmlOutputBufferCreateIO(append_output, close_output, &scratch, nullptr);
  if (sink == nullptr) return Error::with_cause("Failed to transform data", Error("out of memory"));
  int written = x.xsltSaveResultTo(sink, result.get(), style);
  // Closing flushes what is still buffered and frees the sink. A write error may show up only now,
  // so this result counts as much as the one above.
  int closed = xml_lib().xmlOutputBufferClose(sink);
  if (written < 0 || closed < 0) {
    return Error::with_cause("Failed to transform data", Error(capture.text_or("failed to write the output")));
  }
  out += scratch;
  return {};
}

}  // namespace

void set_html_writer(TransformProcessor& processor, HtmlWriter writer) { processor.state_->html_writer = writer; }

// Changes only when a transform gets as far as writing its output; one that fails earlier leaves
// the previous answer. Before the first it is Library.
HtmlWriter last_html_writer(const TransformProcessor& processor) { return processor.state_->last_writer; }

// Parses with a parser of its own and drops the tree, so it needs no processor. It loads the
// libraries on first use, and a failed load is returned as the error.
Status check_xml_document(std::string_view xml) {
  auto doc = parse_document(xml);
  if (!doc) return std::move(doc).error();
  return {};
}

}  // namespace platform::xslt
