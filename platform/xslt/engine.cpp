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
#include <utility>
#include <vector>

#include "support/core/shared_library.h"
#include "support/utf8/utf8.h"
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
  xsltSecurityPrefsPtr prefs = nullptr;
  std::string error;  // empty when both loaded
};

// Loaded and set up once, thread-safe. Locks the stylesheets' file and
// network access down process-wide (the XML library's own set-up refuses
// external entities).
const Libraries& libraries() {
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
  return fmt::format("{} (0x{:08X})", text, code);
}

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xml_lib().xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// `parser`, when given, is reused: its dictionary of names is kept from
// one document to the next.
Result<DocPtr> parse_document(std::string_view text, xmlParserCtxt* parser = nullptr) {
  const Libraries& libs = libraries();
  if (!libs.error.empty()) return Error(libs.error);
  if (text.size() > static_cast<size_t>(INT32_MAX)) return Error("Error 0x0: document too large\n");
  xml::ErrorCapture capture(*libs.xml);
  // No DTD loading, no entity substitution, no network: a document cannot
  // make us read anything but itself.
  xmlDoc* doc = parser != nullptr ? libs.xml->xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()),
                                                                nullptr, "UTF-8", xml::kSafeParseOptions)
                                  : libs.xml->xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                                            "UTF-8", xml::kSafeParseOptions);
  if (doc != nullptr && !capture.has_error()) return DocPtr(doc);
  if (doc != nullptr) libs.xml->xmlFreeDoc(doc);
  return Error(capture.parse_message(text));
}

}  // namespace

// A compiled stylesheet; shared by the engine and every processor made from it.
class CompiledStylesheet {
 public:
  explicit CompiledStylesheet(xsltStylesheetPtr style) : style_(style) {}
  ~CompiledStylesheet() { xslt_lib().xsltFreeStylesheet(style_); }
  CompiledStylesheet(const CompiledStylesheet&) = delete;
  CompiledStylesheet& operator=(const CompiledStylesheet&) = delete;
  xsltStylesheetPtr get() const { return style_; }

 private:
  xsltStylesheetPtr style_;
};

namespace {

Result<std::shared_ptr<const CompiledStylesheet>> compile_stylesheet(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::move(doc).error();
  xml::ErrorCapture capture(xml_lib());
  xmlDoc* raw = doc->release();
  xsltStylesheetPtr style = xslt_lib().xsltParseStylesheetDoc(raw);
  if (style == nullptr) {
    xml_lib().xmlFreeDoc(raw);
    return Error(capture.text_or("Failed to compile stylesheet"));
  }
  auto compiled = std::make_shared<const CompiledStylesheet>(style);
  if (style->errors > 0) return Error(capture.text_or("Failed to compile stylesheet"));
  return compiled;
}

}  // namespace

std::string xslt_library_error(const char* file) { return load_xslt(file).error; }

Status com_initialize() { return {}; }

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
  const bool regular = std::filesystem::is_regular_file(type_library, ec);
  std::ifstream probe(type_library, std::ios::binary);
  if (!regular || !probe) {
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
  for (auto [text, slot] : {std::pair{html_stylesheet, &engine.html_}, std::pair{xml_stylesheet, &engine.xml_}}) {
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
  std::shared_ptr<const CompiledStylesheet> sheet;
  std::vector<Param> params;
  std::shared_ptr<HyperlinkGenerator> generator;
  // Reused from one transform to the next (one thread at a time uses a
  // processor): the input's parser with its dictionary, and the room the
  // output grew to.
  std::unique_ptr<xmlParserCtxt, ParserDeleter> parser;
  unsigned parsed = 0;
  std::string scratch;
};

TransformProcessor::TransformProcessor(std::filesystem::path toolchain_dir,
                                       std::shared_ptr<const CompiledStylesheet> sheet)
    : toolchain_dir_(std::move(toolchain_dir)), state_(std::make_unique<State>()) {
  state_->sheet = std::move(sheet);
}
TransformProcessor::TransformProcessor(TransformProcessor&&) noexcept = default;
TransformProcessor& TransformProcessor::operator=(TransformProcessor&&) noexcept = default;
TransformProcessor::~TransformProcessor() = default;

Result<TransformProcessor> TransformEngine::create_processor() const {
  return TransformProcessor(toolchain_dir_, html_);
}
Result<TransformProcessor> TransformEngine::create_second_processor() const {
  return TransformProcessor(toolchain_dir_, xml_);
}

Status apply_settings(TransformProcessor& processor, const TransformSettings& settings) {
  auto& st = *processor.state_;
  st.params.clear();
  st.generator.reset();
  auto boolean = [&](const char* name, bool value) { st.params.push_back({name, value ? "true()" : "false()", true}); };
  auto text = [&](const char* name, const std::optional<std::string>& value) {
    // Absent: the stylesheet's own default stays in force.
    if (value) st.params.push_back({name, *value, false});
  };
  const bool design = settings.mode && settings.mode->kind == DocEditorMode::Kind::Design;
  boolean("isDocEditor", settings.mode.has_value());
  st.params.push_back({"editorMode", design ? "design" : "preview", false});
  boolean("compact", settings.compact);
  boolean("contentEditable", design && settings.mode->content_editable);
  boolean("showSyntaxDefinition", settings.show_syntax_definition);
  text("headerScript", settings.header_script);
  text("header", settings.header);
  text("footer", settings.footer);
  if (settings.mode) {
    std::string base = processor.toolchain_dir_.string();
    base += std::filesystem::path::preferred_separator;
    st.params.push_back({"baseUri", std::move(base), false});
  }
  st.generator = settings.hyperlink_generator;
  return {};
}

// ---- transform ----

namespace {

struct RunState {
  HyperlinkGenerator* generator = nullptr;
  std::optional<Error> failure;  // the generator call's failure, as the host reports it
  std::exception_ptr exception;
};

void free_args(std::vector<xmlXPathObjectPtr>& args) {
  for (auto* a : args) xml_lib().xmlXPathFreeObject(a);
  args.clear();
}

void generate_hyperlink_fn(xmlXPathParserContextPtr ctxt, int nargs) {
  xsltTransformContextPtr tctxt = xslt_lib().xsltXPathGetTransformContext(ctxt);
  auto* run = tctxt != nullptr ? static_cast<RunState*>(tctxt->_private) : nullptr;
  std::vector<xmlXPathObjectPtr> args;
  try {
    args.resize(nargs > 0 ? static_cast<size_t>(nargs) : 0);
    for (size_t i = args.size(); i-- > 0;) args[i] = xml_lib().valuePop(ctxt);
  } catch (...) {
    if (run != nullptr) run->exception = std::current_exception();
  }
  auto fail = [&](uint32_t code, std::string_view text, std::optional<Error> inner) {
    if (run != nullptr && !run->failure) {
      Error e(hresult_text(code, text));
      run->failure = inner ? Error::with_cause(e.message(), std::move(*inner)) : std::move(e);
    }
    if (tctxt != nullptr) tctxt->state = XSLT_STATE_STOPPED;
    ctxt->error = XPATH_EXPR_ERROR;
    free_args(args);
  };
  if (run == nullptr || run->generator == nullptr || run->exception) {
    fail(typelib::kENotImpl, "Not implemented", std::nullopt);
    return;
  }
  if (args.size() != 4) {
    fail(typelib::kEInvalidArg, "The parameter is incorrect.", std::nullopt);
    return;
  }
  for (auto* a : args) {
    if (a == nullptr || a->type != XPATH_STRING) {
      fail(typelib::kENotBstr, "Variant is not a BSTR", std::nullopt);
      return;
    }
  }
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
    xml_lib().valuePush(ctxt, xml_lib().xmlXPathNewCString(link->c_str()));
  } catch (...) {
    // Never through the C library: rethrown once the transform has returned.
    run->exception = std::current_exception();
    fail(typelib::kEFail, "Unspecified error", std::nullopt);
  }
}

int append_output(void* context, const char* bytes, int len) {
  try {
    static_cast<std::string*>(context)->append(bytes, static_cast<size_t>(len));
    return len;
  } catch (...) {
    return -1;
  }
}
int close_output(void*) { return 0; }

struct TransformContextDeleter {
  void operator()(xsltTransformContext* c) const { xslt_lib().xsltFreeTransformContext(c); }
};

}  // namespace

Status transform_with_xslt(TransformProcessor& processor, std::string_view xml, std::string& out) {
  auto& st = *processor.state_;
  if (libraries().error.empty() && (!st.parser || st.parsed >= kDocumentsPerParser)) {
    st.parser.reset(xml_lib().xmlNewParserCtxt());
    st.parsed = 0;
  }
  ++st.parsed;
  auto doc = parse_document(xml, st.parser.get());
  if (!doc) return std::move(doc).error();
  xsltStylesheetPtr style = st.sheet->get();

  const XsltApi& x = xslt_lib();
  xml::ErrorCapture capture(xml_lib());
  std::unique_ptr<xsltTransformContext, TransformContextDeleter> tctxt(x.xsltNewTransformContext(style, doc->get()));
  if (!tctxt) return Error::with_cause("Failed to transform data", Error("out of memory"));
  RunState run;
  run.generator = st.generator.get();
  tctxt->_private = &run;
  x.xsltSetCtxtSecurityPrefs(libraries().prefs, tctxt.get());
  x.xsltSetTransformErrorFunc(tctxt.get(), nullptr, xml::on_generic_error);
  tctxt->parserOptions = xml::kSafeParseOptions;
  if (st.generator) {
    x.xsltRegisterExtFunction(tctxt.get(), BAD_CAST typelib::kGenerateHyperlink.data(),
                            BAD_CAST typelib::kExtensionNamespace.data(), generate_hyperlink_fn);
  }
  for (const auto& p : st.params) {
    int rc = p.is_expression ? x.xsltEvalOneUserParam(tctxt.get(), BAD_CAST p.name.c_str(), BAD_CAST p.value.c_str())
                             : x.xsltQuoteOneUserParam(tctxt.get(), BAD_CAST p.name.c_str(), BAD_CAST p.value.c_str());
    if (rc != 0) return Error::with_cause("Failed to transform data", Error(capture.text_or("bad parameter " + p.name)));
  }
  DocPtr result(x.xsltApplyStylesheetUser(style, doc->get(), nullptr, nullptr, nullptr, tctxt.get()));
  if (run.exception) std::rethrow_exception(run.exception);
  if (run.failure) return Error::with_cause("Failed to transform data", std::move(*run.failure));
  if (!result || tctxt->state != XSLT_STATE_OK) {
    return Error::with_cause("Failed to transform data", Error(capture.text_or("the transform stopped")));
  }
  std::string& scratch = st.scratch;
  scratch.clear();
  xmlOutputBufferPtr sink = xml_lib().xmlOutputBufferCreateIO(append_output, close_output, &scratch, nullptr);
  if (sink == nullptr) return Error::with_cause("Failed to transform data", Error("out of memory"));
  int written = x.xsltSaveResultTo(sink, result.get(), style);
  int closed = xml_lib().xmlOutputBufferClose(sink);
  if (written < 0 || closed < 0) {
    return Error::with_cause("Failed to transform data", Error(capture.text_or("failed to write the output")));
  }
  out += scratch;
  return {};
}

Status check_xml_document(std::string_view xml) {
  auto doc = parse_document(xml);
  if (!doc) return std::move(doc).error();
  return {};
}

}  // namespace platform::xslt
