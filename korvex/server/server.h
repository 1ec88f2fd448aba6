#pragma once
// The language server's state, its main loop and the initialize handshake.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"
#include "korvex/analysis/analysis_host.h"
#include "korvex/engine/unwind.h"
#include "korvex/server/connection.h"
#include "korvex/server/positions.h"
#include "korvex/server/protocol_toolchain.h"
#include "korvex/server/protocol_update.h"
#include "korvex/server/routing.h"
#include "support/channel/channel.h"
#include "support/json/value.h"
#include "support/version/version.h"

namespace korvex::server {

class CodeInsight;

inline constexpr std::string_view kServerTarget = "korvex_server::server";

enum class TraceValue : std::uint8_t { Off, Messages, Verbose };

struct LogTraceParams {
  std::string message;
  std::optional<std::string> verbose;
};

// The update request bodies and the toolchain change live with the update
// client; the server reaches them through this interface.
class UpdateClient {
 public:
  virtual ~UpdateClient() = default;
  virtual support::Result<UpdateCheckResponse> check_for_updates(Server& server, UpdateCheckRequestParams params) = 0;
  virtual support::Result<UpdateDownloadResponse> download_update(Server& server, UpdateDownloadParams params) = 0;
  virtual void did_change_toolchain(Server& server, const DidChangeToolchainParams& params) = 0;
};

struct ServerConfig {
  std::optional<support::channel::Receiver<LogTraceParams>> log_receiver;
  // The providers declared; a provider member present (whatever its value)
  // routes its methods.
  support::json::Object capabilities;
  std::string name;
  std::string label;
  support::Version version;
  bool prerelease = false;
  TraceValue trace = TraceValue::Off;
  // For the update client: the channel of this build and the Base64 key of
  // the signature of its client information.
  std::string update_channel;
  std::string client_info_key;
  std::shared_ptr<UpdateClient> update_client;
  // What the position and symbol requests ask; none: korvex/analysis.
  std::shared_ptr<CodeInsight> code_insight;
  // How long "exit" is awaited after "shutdown".
  std::chrono::milliseconds exit_wait = std::chrono::seconds(30);
};

struct ClientInfo {
  std::string name;
  std::optional<std::string> version;
};

struct InitializeParams {
  std::optional<ClientInfo> client_info;
  support::json::Value capabilities;
  std::optional<TraceValue> trace;
  std::optional<support::json::Value> initialization_options;
};

struct InitializeResult {
  support::json::Value capabilities;
  std::string server_name;
  std::string server_version;
};

// Ids and pending set of the server's own requests to the client.
struct OutgoingRequests {
  std::int32_t next_id = 0;
  std::unordered_map<std::int32_t, bool> pending;
};
Request register_document_symbol(OutgoingRequests& out);
Request unregister_document_symbol(OutgoingRequests& out);

class Server {
 public:
  explicit Server(ServerConfig config);

  analysis::AnalysisHost& analysis_host() { return *host_; }
  // The writer's handle (inputs are written here, on the loop's thread).
  db::RootDatabase& db() { return host_->db(); }
  // A snapshot for one body; dropped before the body writes an input.
  analysis::Analysis analysis() { return host_->snapshot(); }

  // Stores an editor's text of a file (an open document).
  void set_editor_text(std::uint32_t file, std::string text);
  // A closed document: out of the open set, back to its text on disk.
  void close_editor_text(std::uint32_t file);
  // Files read from disk that changed there since are read again, so that
  // what is computed next (an edit above all) sees the text the client
  // applies it to. Editor texts are left alone.
  void reread_changed_files();
  // Starts over with an empty database that keeps what the client told the
  // old one (environment, open files, editor texts); everything computed
  // is dropped with the old one. File ids change: the URI cache is emptied.
  void renew_database();
  CodeInsight& code_insight() { return *code_insight_; }

  // Runs until the client shuts the server down or the input closes.
  support::Status run(Connection& connection, Router router);

  InitializeResult initialize(InitializeParams params);
  void apply_toolchain(const ToolchainOptions& options,
                       std::optional<std::unordered_map<std::string, std::string>> env_vars, env::Platform platform);

  support::Result<std::uint32_t> file_id_from_uri(std::string_view uri);
  support::Result<std::uint32_t> intern_uri(std::string uri);
  support::Result<std::pair<std::uint32_t, std::uint32_t>> package_for_file(std::uint32_t file);
  support::Result<std::pair<std::uint32_t, std::uint32_t>> resolve_document(std::string_view uri);

  const ServerConfig& config() const { return config_; }
  PositionEncoding position_encoding() const { return position_encoding_; }
  void set_position_encoding(PositionEncoding e) { position_encoding_ = e; }
  TraceValue trace() const { return *trace_; }
  void set_trace(TraceValue value) { trace_ = std::make_shared<TraceValue>(value); }
  const std::optional<ClientInfo>& client_info() const { return client_info_; }
  const std::optional<support::json::Value>& client_capabilities() const { return client_capabilities_; }
  std::uint32_t active_project() const { return active_project_; }
  void set_active_project(std::uint32_t p) { active_project_ = p; }
  void clear_uri_files() { uri_files_.clear(); }

 private:
  support::Result<std::uint32_t> uri_to_file(std::string_view uri, bool interning);
  void register_routes(Router& router);

  ServerConfig config_;
  std::optional<ClientInfo> client_info_;
  std::optional<support::json::Value> client_capabilities_;
  std::unique_ptr<analysis::AnalysisHost> host_;
  // Files whose text came from the editor (kept over a renewal).
  std::unordered_set<std::uint32_t> edited_files_;
  std::shared_ptr<CodeInsight> code_insight_;
  std::shared_ptr<TraceValue> trace_;
  std::unordered_map<std::string, std::uint32_t> uri_files_;
  std::uint32_t active_project_ = 0;
  PositionEncoding position_encoding_ = PositionEncoding::Utf16;
};

// Runs one analysis call for a body: the engine's cancellation (a pending
// input write) becomes `canceled_error()`, answered -32800; anything else
// unwinds on.
template <class F>
auto with_analysis(F&& call) -> support::Result<std::invoke_result_t<F>> {
  try {
    return std::forward<F>(call)();
  } catch (const engine::Cancelled&) {
    return canceled_error();
  }
}

// The JSON of an initialize result, keys in protocol order.
support::json::Value initialize_result_value(const InitializeResult& r);

}  // namespace korvex::server

namespace support::json {
template <>
struct NamedEnum<korvex::server::TraceValue> {
  static constexpr std::array<std::string_view, 3> names{"off", "messages", "verbose"};
};
template <>
struct Record<korvex::server::ClientInfo> {
  using T = korvex::server::ClientInfo;
  static constexpr std::string_view name = "ClientInfo";
  static constexpr std::array fields{field<&T::name>("name"), field<&T::version>("version")};
};
template <>
struct Record<korvex::server::InitializeParams> {
  using T = korvex::server::InitializeParams;
  static constexpr std::string_view name = "InitializeParams";
  static constexpr std::array fields{field<&T::client_info>("clientInfo"), field<&T::capabilities>("capabilities"),
                                     field<&T::trace>("trace"),
                                     field<&T::initialization_options>("initializationOptions")};
};
template <>
struct Encode<korvex::server::InitializeResult> {
  static support::Status write(const korvex::server::InitializeResult& r, Value& out) {
    out = korvex::server::initialize_result_value(r);
    return {};
  }
};
}  // namespace support::json
