/*
 * Runs the language server: one loop receives messages, hands them to the handler registered for
 * their method and sends the responses back. The handshake has to come first, because it settles
 * the position encoding, the toolchain and the client capabilities that the loop relies on.
 * Handlers share the Server's state: the database, the set of edited files, the active project and
 * a cache from URI to file number. File numbers belong to one database, so whatever holds them is
 * converted or cleared when the database is replaced. Requests the server itself sends have their
 * own id counter and stay pending until answered.
 */
#include "korvex/server/server.h"

#include <fmt/format.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/library_paths.h"
#include "korvex/db/queries.h"
#include "korvex/db/views.h"
#include "korvex/env/installation.h"
#include "korvex/env/toolchain.h"
#include "korvex/server/code_insight.h"
#include "korvex/server/insight_requests.h"
#include "korvex/server/protocol_project.h"
#include "korvex/server/server_errors.h"
#include "korvex/server/workspace.h"
#include "support/json/write.h"
#include "support/log/log.h"
#include "support/url/url.h"

namespace korvex::server {

namespace json = support::json;
namespace log = support::log;
using support::Error;
using support::Result;

// ---- Routing ----------------------------------------------------------------

Response Router::dispatch_message(Server& server, Request request) const {
  if (auto it = requests_.find(request.method); it != requests_.end()) return it->second(server, std::move(request));
  // A request has to be answered even without a route. Just the id is moved out here, so the
  // method is still there for the message.
  return Response::fail(std::move(request.id), error_code::MethodNotFound, "Method not found: " + request.method);
}

// A notification without a route is dropped silently, as it has no id to answer to.
void Router::dispatch_notification(Server& server, Notification notification) const {
  if (auto it = notifications_.find(notification.method); it != notifications_.end())
    it->second(server, std::move(notification));
}

Error canceled_error() { return Error(std::string(kCanceledText), support::ErrorKind::Canceled); }

// Compares text, not the error kind: either the message itself is the cancel text, or context was
// put on top and the first cause is.
bool is_canceled(const Error& e) {
  if (e.message() == kCanceledText) return true;
  return !e.causes().empty() && e.causes().front() == kCanceledText;
}

namespace detail {
// Null is the one accepted value. Even an empty object is refused, which the request frame answers
// with InvalidParams.
Result<NoParams> read_no_params(const json::Value& params) {
  if (params.is_null()) return NoParams{};
  return Error(fmt::format("invalid type: {}, expected unit", json::unexpected(params)));
}

// Picks the response code from the error, with cancellation tested first. A message such as
// "Invalid params. Bad position" is sent unchanged, since it already has the prefix that the frame
// would add; what matches neither test becomes an internal error.
Response error_to_response(RequestId id, const Error& e) {
  if (is_canceled(e)) return Response::fail(std::move(id), error_code::RequestCancelled, "Request canceled");
  // A body that finds its params unusable (a position past the text) says
  // so as the frame would have.
  if (e.message().starts_with(kInvalidParamsPrefix))
    return Response::fail(std::move(id), error_code::InvalidParams, e.message());
  return Response::fail(std::move(id), error_code::InternalError, e.message());
}
}  // namespace detail

// ---- Registration -------------------------------------------------------------

namespace {
constexpr std::string_view kRegistrationId = "vellum-document-symbol";
constexpr std::string_view kDocumentSymbol = "textDocument/documentSymbol";

// Takes the next id and marks it pending until run() sees a response with that id. Handing the
// same OutgoingRequests to each call is what keeps the ids distinct.
Request outgoing(OutgoingRequests& out, std::string method, json::Value params) {
  std::int32_t id = out.next_id++;
  out.pending[id] = true;
  return Request{RequestId{id}, std::move(method), std::move(params)};
}
}  // namespace

// Asks the client to send document symbol requests for Pascal documents with a file URI. The
// registration id is a constant, so it must be withdrawn with unregister_document_symbol before it
// is registered again.
Request register_document_symbol(OutgoingRequests& out) {
  json::Object filter;
  filter.set("language", "pascal");
  filter.set("scheme", "file");
  json::Object options;
  options.set("documentSelector", json::Array{json::Value(std::move(filter))});
  json::Object reg;
  reg.set("id", kRegistrationId);
  reg.set("method", kDocumentSymbol);
  reg.set("registerOptions", std::move(options));
  json::Object params;
  params.set("registrations", json::Array{json::Value(std::move(reg))});
  return outgoing(out, "client/registerCapability", json::Value(std::move(params)));
}

Request unregister_document_symbol(OutgoingRequests& out) {
  json::Object reg;
  reg.set("id", kRegistrationId);
  reg.set("method", kDocumentSymbol);
  json::Object params;
  // Spelled as the protocol spells it.
  params.set("unregisterations", json::Array{json::Value(std::move(reg))});
  return outgoing(out, "client/unregisterCapability", json::Value(std::move(params)));
}

// ---- State ---------------------------------------------------------------------

Server::Server(ServerConfig config)
    : config_(std::move(config)),
      host_(std::make_unique<analysis::AnalysisHost>()),
      code_insight_(config_.code_insight ? config_.code_insight : analysis_code_insight()),
      trace_(std::make_shared<TraceValue>(config_.trace)) {}

// The file is also recorded as edited, because renew_database carries over editor text just for
// the files in that set.
void Server::set_editor_text(std::uint32_t file, std::string text) {
  db::source_file::set_text(db(), db::SourceFile(file), std::move(text));
  edited_files_.insert(file);
}

// Both steps belong together: a file left in the edited set would still be considered for carrying
// over by renew_database.
void Server::close_editor_text(std::uint32_t file) {
  db::open_files::close_document(db(), db::SourceFile(file));
  edited_files_.erase(file);
}

void Server::reread_changed_files() {
  const std::vector<db::SourceFile> changed = db::reread_changed_files(db());
  if (!changed.empty()) log::debug(kServerTarget, "{} files changed on disk are read again", changed.size());
}

// Replaces the database by a new one with the same options. The environment options, the open
// files and the editor texts are carried over; projects are not and have to be loaded again. The
// old database stays in place until all of this is copied.
void Server::renew_database() {
  db::RootDatabase& old = db();
  auto fresh = std::make_unique<analysis::AnalysisHost>(old.options());
  db::RootDatabase& next = fresh->db();
  // A file number means nothing in another database, so the path is what identifies the file. File
  // 7 may become file 2, and a number kept from before must pass through here.
  auto carry = [&](db::SourceFile file) { return next.intern_source_file(old.source_file_path(file)); };
  if (const db::EnvOptions* env = db::env_options::try_get(old)) db::env_options::set(next, *env);
  db::OpenFileSet open;
  for (db::SourceFile f : db::open_files::get(old)) open.insert(carry(f));
  db::open_files::set(next, std::move(open));
  std::unordered_set<std::uint32_t> edited;
  for (std::uint32_t f : edited_files_) {
    // A file can be in the edited set with no text set for it; it has nothing to carry and drops
    // out of the new set.
    if (!db::source_file::has_set_text(old, db::SourceFile(f))) continue;
    const db::SourceFile moved = carry(db::SourceFile(f));
    db::source_file::set_text(next, moved, db::source_file::editor_text(old, db::SourceFile(f)));
    edited.insert(moved.value);
  }
  db::project_group::set_projects(next, {});
  // Destroys the old database, so `old` must not be used from here on.
  host_ = std::move(fresh);
  edited_files_ = std::move(edited);
  // The cached numbers came from the old database and could name a different file in the new one.
  // The active project is reset for the same reason.
  uri_files_.clear();
  active_project_ = 0;
  log::info(kServerTarget, "Started over with a new database");
}

json::Value initialize_result_value(const InitializeResult& r) {
  json::Object info;
  info.set("name", r.server_name);
  info.set("version", r.server_version);
  json::Object o;
  o.set("capabilities", r.capabilities);
  o.set("serverInfo", std::move(info));
  return json::Value(std::move(o));
}

namespace {
// The capabilities are raw client JSON, so the type is tested at each level, and a missing or
// mistyped part counts as no offer. The order of the list does not matter: ["utf-16", "utf-8"]
// gives true.
bool offers_utf8(const json::Value& caps) {
  if (!caps.is_object()) return false;
  const json::Value* general = caps.as_object().find("general");
  if (!general || !general->is_object()) return false;
  const json::Value* list = general->as_object().find("positionEncodings");
  if (!list || !list->is_array()) return false;
  for (const auto& v : list->as_array())
    if (v.is_string() && v.as_string() == "utf-8") return true;
  return false;
}

// Text for the debug log. The environment variables appear as a count, which keeps their names and
// values out of the log.
std::string options_debug(const InitializationOptions& o) {
  std::string toolchain = "None";
  if (o.toolchain) {
    const auto& t = *o.toolchain;
    toolchain = fmt::format("Some(ToolchainOptions {{ kind: {}, version: {:?}, arch: {}, reg_key: {} }})",
                            t.kind == env::ToolchainKind::Delphi ? "Delphi" : "Fpc", t.version,
                            t.arch ? fmt::format("Some({})", static_cast<int>(*t.arch)) : "None",
                            t.reg_key ? fmt::format("Some({:?})", *t.reg_key) : "None");
  }
  std::string vars = "None";
  if (o.env_vars) vars = fmt::format("Some({} variables)", o.env_vars->size());
  return fmt::format("InitializationOptions {{ toolchain: {}, env_vars: {} }}", toolchain, vars);
}
}  // namespace

// Sets up the session from the client's params and returns the capabilities to announce. It has no
// error result: options that cannot be read lead to a warning and the defaults, and the handshake
// still succeeds.
InitializeResult Server::initialize(InitializeParams params) {
  if (params.client_info)
    log::info(kServerTarget, "Client '{}' {}", params.client_info->name, params.client_info->version.value_or(""));
  position_encoding_ = offers_utf8(params.capabilities) ? PositionEncoding::Utf8 : PositionEncoding::Utf16;
  if (params.trace) set_trace(*params.trace);

  InitializationOptions options;
  if (params.initialization_options && !params.initialization_options->is_null()) {
    auto read = json::from_value<InitializationOptions>(*params.initialization_options);
    if (read)
      options = std::move(read).value();
    else
      // The handshake goes on with the default toolchain.
      log::warn(kServerTarget, "Ignoring unreadable initialization options: {}", read.error().message());
  }
  log::debug(kServerTarget, "Initialization options: {}", options_debug(options));
  ToolchainOptions toolchain = options.toolchain.value_or(ToolchainOptions{
      env::ToolchainKind::Delphi, std::string(env::name(env::kDefaultCompilerVersion)), std::nullopt, std::nullopt});
  // The variables are moved out here, so the debug line that counts them has to come earlier.
  apply_toolchain(toolchain, std::move(options.env_vars), env::Platform::Win32);

  auto& db = host_->db();
  db::open_files::set(db, {});
  db::project_group::set_projects(db, {});

  // Moved last, since the client log line and the choice of encoding above still read them.
  client_info_ = std::move(params.client_info);
  client_capabilities_ = std::move(params.capabilities);

  // Works on a copy: the configured capabilities stay whole.
  json::Object caps = config_.capabilities;
  caps.set("positionEncoding", position_encoding_ == PositionEncoding::Utf8 ? "utf-8" : "utf-16");
  // Document symbols are left out of this answer; run() announces them by dynamic registration.
  json::Object without;
  for (const auto& m : caps)
    if (m.key != "documentSymbolProvider") without.append(m.key, m.value);
  // positionEncoding first, as clients print it.
  json::Object ordered;
  // The lookup cannot miss, because the key was set above and the filter drops just the document
  // symbol entry.
  ordered.set("positionEncoding", *without.find("positionEncoding"));
  for (const auto& m : without)
    if (m.key != "positionEncoding") ordered.append(m.key, m.value);
  return InitializeResult{json::Value(std::move(ordered)), config_.label, fmt::format("{}", config_.version)};
}

// Turns the options into a compiler version and reads the library paths for it. Nothing here fails
// for a bad choice: an unsupported kind or an unknown version name logs a warning and the default
// version is used. With an unsupported kind the version text is not looked at.
void Server::apply_toolchain(const ToolchainOptions& options,
                             std::optional<std::unordered_map<std::string, std::string>> env_vars,
                             env::Platform platform) {
  std::string default_display = fmt::format("Delphi {}", env::name(env::kDefaultCompilerVersion));
  env::CompilerVersion version = env::kDefaultCompilerVersion;
  if (options.kind != env::ToolchainKind::Delphi) {
    log::warn(kServerTarget, "Unsupported toolchain kind: {}. Fallback to {}.", "Fpc", default_display);
  } else if (auto v = env::compiler_version_from_name(options.version)) {
    version = *v;
  } else {
    log::warn(kServerTarget, "Failed to parse Delphi version string: {}. Fallback to {}.", options.version,
              default_display);
  }
  std::optional<env::EnvironmentMap> vars;
  if (env_vars) {
    vars.emplace();
    for (const auto& [k, v] : *env_vars) vars->insert(k, v);
  }
  // A view into the caller's options, which outlive the call below.
  std::optional<std::string_view> reg_key;
  if (options.reg_key) reg_key = *options.reg_key;
  db::read_library_paths(host_->db(), version, platform, vars ? &*vars : nullptr, reg_key, true);
}

// Looks a URI up by its exact text, then by the file path it stands for. The `interning` flag
// changes just the error for a URI that has no path. Two spellings of one path get separate cache
// entries.
Result<std::uint32_t> Server::uri_to_file(std::string_view uri, bool interning) {
  if (auto it = uri_files_.find(std::string(uri)); it != uri_files_.end()) return it->second;
  std::optional<std::string> path;
  if (auto url = support::url::Url::parse(uri)) path = support::url::file_path_from_url(*url);
  if (!path) {
    if (interning) return uri_to_path_error(uri);
    return Error(fmt::format("Failed to convert url to file path: `{}`", uri));
  }
  auto file = host_->db().intern_existing_file(*path);
  // A failure is not cached, so the same URI is tried afresh on the next call.
  if (!file) return std::move(file).error();
  uri_files_.emplace(std::string(uri), file->value);
  return file->value;
}

Result<std::uint32_t> Server::file_id_from_uri(std::string_view uri) { return uri_to_file(uri, false); }
Result<std::uint32_t> Server::intern_uri(std::string uri) { return uri_to_file(uri, true); }

// Finds the project to analyse a file in. The active project wins if it contains the file, then a
// package that does, then the active project even though it does not. With project 3 active, file
// 8 in package 5 gives {5, 8}; if no package holds file 8, the result is {3, 8}. Project 0 means
// none is active, and then a file outside every package is an error.
Result<std::pair<std::uint32_t, std::uint32_t>> Server::package_for_file(std::uint32_t file) {
  // Each snapshot is dropped at the end of its block, before any caller writes.
  if (active_project_ != 0) {
    auto a = analysis();
    auto contains = a.package_contains_file(db::Project(active_project_), db::SourceFile(file));
    // Tested before the answer is read. This error text is what error_to_response turns into a
    // RequestCancelled response.
    if (contains.is_cancelled()) return canceled_error();
    if (*contains) return std::pair{active_project_, file};
  }
  {
    auto a = analysis();
    auto found = a.find_package_of_file(db::SourceFile(file));
    if (found.is_cancelled()) return canceled_error();
    if (*found) return std::pair{(*found)->value, file};
  }
  if (active_project_ != 0) return std::pair{active_project_, file};
  return Error("No active project.");
}

Result<std::pair<std::uint32_t, std::uint32_t>> Server::resolve_document(std::string_view uri) {
  auto file = file_id_from_uri(uri);
  if (!file) return std::move(file).error();
  return package_for_file(*file);
}

// ---- Bodies kept in this module ---------------------------------------------

namespace {

Result<InitializeResult> initialize_body(Server& s, InitializeParams p) { return s.initialize(std::move(p)); }

struct SetTraceParams {
  TraceValue value = TraceValue::Off;
};

}  // namespace
}  // namespace korvex::server

namespace support::json {
// The namespace is closed and reopened around this because the specialization belongs to
// support::json and must be declared before register_routes instantiates the notification frame
// that reads the params.
template <>
struct Record<korvex::server::SetTraceParams> {
  using T = korvex::server::SetTraceParams;
  static constexpr std::string_view name = "SetTraceParams";
  static constexpr std::array fields{field<&T::value>("value")};
};
}  // namespace support::json

namespace korvex::server {
namespace {

void set_trace_notification(Server& s, SetTraceParams p) { s.set_trace(p.value); }

// Lists one toolchain per installation and architecture. Versions before Delphi2007 are skipped,
// and x64 is tried from Delphi12 on. Installations of Delphi2007 and Delphi12 thus give at most
// three entries, fewer if toolchain_for_installation returns nothing for a pair.
std::vector<env::Toolchain> toolchain_list() {
  std::vector<env::Toolchain> out;
  for (const auto& inst : env::list_installations()) {
    auto idx = env::index_of(inst.version);
    if (idx < env::index_of(env::CompilerVersion::Delphi2007)) continue;
    std::vector<env::ToolchainArch> archs{env::ToolchainArch::X86};
    if (idx >= env::index_of(env::CompilerVersion::Delphi12)) archs.push_back(env::ToolchainArch::X64);
    std::optional<std::string_view> reg_key;
    if (inst.reg_key) reg_key = *inst.reg_key;
    for (auto arch : archs)
      if (auto t = env::toolchain_for_installation(inst.version, arch, reg_key)) out.push_back(std::move(*t));
  }
  return out;
}

Result<std::vector<env::Toolchain>> toolchain_scan(Server&, NoParams) { return toolchain_list(); }

// Returns the item as it came. The route exists only when the configured capabilities have a
// completion provider.
Result<json::Value> completion_resolve(Server&, json::Value item) { return item; }

// Without an update client the error has no invalid-params prefix, so the request is answered with
// an internal error.
Result<UpdateCheckResponse> update_check(Server& s, UpdateCheckRequestParams p) {
  if (!s.config().update_client) return Error("The update client is not available in this build");
  return s.config().update_client->check_for_updates(s, std::move(p));
}

Result<UpdateDownloadResponse> update_download(Server& s, UpdateDownloadParams p) {
  if (!s.config().update_client) return Error("The update client is not available in this build");
  return s.config().update_client->download_update(s, std::move(p));
}

void did_change_toolchain(Server& s, DidChangeToolchainParams p) {
  if (s.config().update_client) return s.config().update_client->did_change_toolchain(s, p);
  // Without the update client (builds and tests of the server alone) the
  // change is applied here the same way.
  ToolchainOptions o{p.toolchain.kind, p.toolchain.version, p.toolchain.arch, p.toolchain.reg_key};
  // Keeps the platform the database has now, where initialize starts with Win32.
  env::Platform platform = s.db().env_options().platform;
  s.apply_toolchain(o, std::nullopt, platform);
}

void did_close_project_group(Server& s, DidCloseProjectGroupParams) {
  db::open_files::set(s.db(), {});
}

// Does nothing with the params, but the frame still reads them and logs an error if they do not
// fit the record.
void did_change_project_group(Server&, DidChangeProjectGroupParams) {}

}  // namespace

// Fills the router from the configured capabilities, not from what the client supports, as it runs
// before the handshake. A method added twice keeps the later handler, so the order of these calls
// decides which one wins.
void Server::register_routes(Router& r) {
  r.add_request_route("tarnwell/update/check", request_handler<&update_check>);
  r.add_request_route("tarnwell/update/download", request_handler<&update_download>);
  r.add_request_route("initialize", request_handler<&initialize_body>);
  r.add_notification_route("$/setTrace", notification_handler<&set_trace_notification>);
  r.add_request_route("tarnwell/toolchain/scan", request_handler<&toolchain_scan>);
  r.add_notification_route("tarnwell/workspace/didChangeToolchain", notification_handler<&did_change_toolchain>);
  add_workspace_routes(r);
  r.add_notification_route("tarnwell/workspace/didCloseProjectGroup", notification_handler<&did_close_project_group>);
  r.add_notification_route("tarnwell/workspace/didChangeProjectGroup", notification_handler<&did_change_project_group>);
  const auto& caps = config_.capabilities;
  if (caps.find("completionProvider")) r.add_request_route("completionItem/resolve", request_handler<&completion_resolve>);
  add_code_insight_routes(r, caps);
}

// ---- Main loop -------------------------------------------------------------------

namespace {
Error send_error() { return Error("failed to send a message: the connection's writer has stopped"); }

// True only for a JSON true at textDocument.documentSymbol.dynamicRegistration. With a missing or
// mistyped level run() sends no registrations at all.
bool allows_dynamic_symbols(const std::optional<json::Value>& caps) {
  if (!caps || !caps->is_object()) return false;
  const json::Value* td = caps->as_object().find("textDocument");
  if (!td || !td->is_object()) return false;
  const json::Value* ds = td->as_object().find("documentSymbol");
  if (!ds || !ds->is_object()) return false;
  const json::Value* dyn = ds->as_object().find("dynamicRegistration");
  return dyn && dyn->is_bool() && dyn->as_bool();
}

// Thread body that passes log records on as "$/logTrace" until the log channel ends or a send
// fails. It owns its receiver and a copy of the sender and touches no Server state, so it may
// outlive run().
void log_forwarder(support::channel::Receiver<LogTraceParams> rx, MessageSender tx) {
  while (auto p = rx.recv()) {
    json::Object o;
    o.set("message", p->message);
    if (p->verbose) o.set("verbose", *p->verbose);
    if (!tx.send(Notification{"$/logTrace", json::Value(std::move(o))})) return;
  }
}
}  // namespace

// Performs the handshake, then handles one message at a time on the calling thread; the next is
// not received until the handler returns. A connection that closes during the handshake is an
// error, while one that closes in the main loop ends the run normally.
support::Status Server::run(Connection& conn, Router router) {
  log::info(kServerTarget, "Starting LSP Server...");
  // Has to precede the handshake, since "initialize" is itself dispatched through the router.
  register_routes(router);

  // Handshake: wait for "initialize".
  std::optional<Request> init;
  while (!init) {
    auto m = conn.receiver.recv();
    if (!m) return Error("disconnected channel");
    if (auto* req = std::get_if<Request>(&*m)) {
      if (req->method == "initialize") {
        init = std::move(*req);
        break;
      }
      // Another request that comes too early is refused, and the wait goes on.
      auto text = "expected initialize request, got " + debug_string(*m);
      if (!conn.sender.send(Response::fail(req->id, error_code::ServerNotInitialized, std::move(text))))
        return send_error();
      continue;
    }
    // Early notifications are skipped. An "exit" or a response falls through to the error below.
    if (auto* n = std::get_if<Notification>(&*m); n && n->method != "exit") continue;
    return Error("expected initialize request, got " + debug_string(*m));
  }
  if (!conn.sender.send(router.dispatch_message(*this, std::move(*init)))) return send_error();
  {
    // The very next message must be "initialized"; a request or another notification here ends the
    // run with an error.
    auto m = conn.receiver.recv();
    if (!m) return Error("Disconnected");
    auto* n = std::get_if<Notification>(&*m);
    if (!n || n->method != "initialized") return Error("Expect initialized, got " + debug_string(*m));
  }

  if (auto rx = std::move(config_.log_receiver)) {
    // Moving from an optional leaves it engaged, so it is reset to show that the receiver is gone.
    config_.log_receiver.reset();
    std::thread(log_forwarder, std::move(*rx), conn.sender).detach();
  }
  OutgoingRequests out;
  // Read after the handshake, because initialize is what stores the client capabilities.
  const bool dynamic = allows_dynamic_symbols(client_capabilities_);
  bool registered = false;
  // The pair wraps messages that change the project or toolchain, so that the client drops its
  // document symbol registration and gets a new one. The first such message sends just the
  // registration; the second sends the withdrawal, is handled, and then sends the registration
  // again.
  auto before = [&]() -> bool { return !registered || conn.sender.send(unregister_document_symbol(out)); };
  auto after = [&]() -> bool {
    registered = true;
    return conn.sender.send(register_document_symbol(out));
  };

  for (;;) {
    auto m = conn.receiver.recv();
    if (!m) break;
    // A response to one of the server's own requests. Its result or error is not looked at; the id
    // just leaves the pending set. String ids are passed over, as outgoing() gives out integers.
    if (auto* resp = std::get_if<Response>(&*m)) {
      if (resp->id)
        if (auto* n = std::get_if<std::int32_t>(&resp->id->value)) out.pending.erase(*n);
      continue;
    }
    if (auto* req = std::get_if<Request>(&*m)) {
      if (req->method == "shutdown") {
        // Shutdown is answered here and not by a route. After it, only an "exit" that arrives
        // within the configured wait ends the run without an error.
        if (!conn.sender.send(Response::ok(req->id, json::Value()))) return send_error();
        Message next;
        switch (conn.receiver.recv_for(config_.exit_wait, next)) {
          case support::channel::RecvStatus::Timeout:
            return Error("timed out waiting for exit notification");
          case support::channel::RecvStatus::Disconnected:
            return Error("channel disconnected waiting for exit notification");
          case support::channel::RecvStatus::Ok:
            break;
        }
        if (auto* n = std::get_if<Notification>(&next); n && n->method == "exit") break;
        return Error("unexpected message during shutdown: " + debug_string(next));
      }
      // Worked out before the dispatch, which moves the request and its method name away.
      bool trigger = dynamic && req->method == "tarnwell/workspace/load";
      if (trigger && !before()) return send_error();
      // The response goes out between the withdrawal and the new registration, so the client has
      // the result of the load before it is told of the symbols again.
      if (!conn.sender.send(router.dispatch_message(*this, std::move(*req)))) return send_error();
      if (trigger && !after()) return send_error();
      continue;
    }
    // Responses and requests have already left through `continue`, so a notification is what
    // remains.
    auto& n = std::get<Notification>(*m);
    bool trigger = dynamic && (n.method == "tarnwell/workspace/didChangeToolchain" ||
                               n.method == "tarnwell/project/didChangeConfiguration" ||
                               n.method == "tarnwell/workspace/didChangeActiveProject");
    if (trigger && !before()) return send_error();
    router.dispatch_notification(*this, std::move(n));
    if (trigger && !after()) return send_error();
  }
  log::info(kServerTarget, "Shutting down...");
  return {};
}

}  // namespace korvex::server
