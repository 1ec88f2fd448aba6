/*
 * Registers a loader library with installed Delphi IDEs through registry values, removes it, lists
 * the IDEs, or prints a toolchain's environment as NAME=VALUE lines. run_delphi_command picks the
 * action. Enabling, disabling and listing all start from detect_installations, which probes the
 * registry and the file system afresh, and the first two then reopen each key to change it.
 * Resolving leaves the registry alone and goes from the configuration through resolve_toolchain to
 * resolve_lines.
 */
#include "lumenar-shim/delphi_command.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/fs/linux_file_system.h"
#include "platform/process/executable.h"
#include "support/utf8/utf8.h"

namespace lumenar::shim {
namespace {

namespace env = korvex::env;
namespace reg = platform::registry;

// Reading, writing and deleting must agree on this name, or an enabled IDE would be listed as
// disabled and could not be cleared.
constexpr std::string_view kValueName = "Lumenar";

// The loader is expected beside the shim: `/opt/a/shim` gives `/opt/a/lumenar-loader-x64.dll`. The
// slash is kept in the folder part, so a path without one gives the bare file name.
std::string loader_path(const std::string& shim_exe, bool is_x64) {
  size_t slash = shim_exe.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : shim_exe.substr(0, slash + 1);
  return dir + (is_x64 ? "lumenar-loader-x64.dll" : "lumenar-loader-x86.dll");
}

// One piece of a file version: decimal 0..65535, an optional leading "+".
support::Result<uint16_t> read_piece(std::string_view piece) {
  if (piece.empty()) return support::Error("cannot parse integer from empty string");
  // Only one sign is taken off, so `++1` fails on its second plus and a lone `+` fails as having
  // no digits.
  if (piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return support::Error("invalid digit found in string");
  uint32_t value = 0;
  bool too_large = false;
  for (char c : piece) {
    if (c < '0' || c > '9') return support::Error("invalid digit found in string");
    // Cannot wrap however long the piece is, because the clamp below limits the result to 65535 *
    // 10 + 9 = 655359.
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) {
      too_large = true;
      value = 65535;  // keep reading: a bad digit later wins, as in the number reader
    }
  }
  if (too_large) return support::Error("number too large to fit in target type");
  return static_cast<uint16_t>(value);
}

// Returns the first piece but checks them all: `29.0.1` gives 29, while `29.x` and `29.` fail, the
// latter on its empty last piece. Empty text fails the same way.
support::Result<uint32_t> major_version(const std::string& text) {
  std::optional<uint32_t> major;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece =
        std::string_view(text).substr(start, dot == std::string::npos ? std::string_view::npos : dot - start);
    auto n = read_piece(piece);
    if (!n) return std::move(n).error().context(fmt::format("Invalid file version: {}", text));
    if (!major) major = *n;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Set by now: the loop reads at least one piece, and a bad piece has already returned.
  return *major;
}

bool writable(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

// Orders by release, then entries without a registry key name before named ones, then 32-bit
// before 64-bit. `enabled` takes no part, so entries that differ only there count as equal to the
// sort.
bool operator<(const IdeInstallation& a, const IdeInstallation& b) {
  if (a.version != b.version) return env::index_of(a.version) < env::index_of(b.version);
  if (a.reg_key != b.reg_key) {
    // The keys differ, so at most one is missing here, and the entry without a key comes first.
    if (!a.reg_key || !b.reg_key) return !a.reg_key;
    return *a.reg_key < *b.reg_key;  // bytewise; a prefix first
  }
  return !a.is_x64 && b.is_x64;
}

// A missing subkey and a missing value both come back as an error. The 64-bit IDE keeps its
// entries in a subkey of its own, hence the paired functions.
reg::RegResult<std::string> read_expert_value(const env::InstallationKey& key, std::string_view name) {
  auto sub = key.key.open("Experts");
  if (!sub) return std::move(sub).error();
  return sub->string_value(name);
}
reg::RegResult<std::string> read_expert_x64_value(const env::InstallationKey& key, std::string_view name) {
  auto sub = key.key.open("Experts x64");
  if (!sub) return std::move(sub).error();
  return sub->string_value(name);
}

// The subkey needs write access of its own, whatever access the installation key was opened with.
reg::RegStatus set_expert_value(const env::InstallationKey& key, std::string_view name, std::string_view text) {
  auto sub = key.key.open("Experts", reg::Access::Write);
  if (!sub) return std::move(sub).error();
  return sub->set_string_value(name, text);
}
reg::RegStatus set_expert_x64_value(const env::InstallationKey& key, std::string_view name, std::string_view text) {
  auto sub = key.key.open("Experts x64", reg::Access::Write);
  if (!sub) return std::move(sub).error();
  return sub->set_string_value(name, text);
}

reg::RegStatus delete_expert_value(const env::InstallationKey& key, std::string_view name) {
  auto sub = key.key.open("Experts", reg::Access::Write);
  if (!sub) return std::move(sub).error();
  return sub->delete_value(name);
}
reg::RegStatus delete_expert_x64_value(const env::InstallationKey& key, std::string_view name) {
  auto sub = key.key.open("Experts x64", reg::Access::Write);
  if (!sub) return std::move(sub).error();
  return sub->delete_value(name);
}

// Succeeds only if the registry key opens, it names the IDE program for this bitness, and that
// program exists on disk. A missing loader entry is no error and just gives `enabled` as false.
support::Result<IdeInstallation> inspect_installation(const reg::Registry& registry, env::CompilerVersion version,
                                                      const std::optional<std::string>& reg_key, bool is_x64) {
  auto key = env::open_installation_key(registry, version, reg_key);
  if (!key) return support::Error(key.error().message());
  auto app = is_x64 ? env::read_app_x64_path(*key) : env::read_app_path(*key);
  if (!app) return support::Error(app.error().message());
  if (!platform::fs::LinuxFileSystem().exists(*app)) return support::Error("the IDE program does not exist");
  // Enabled means that the value can be read. Its text is not compared with the path of the
  // current loader.
  bool enabled = (is_x64 ? read_expert_x64_value(*key, kValueName) : read_expert_value(*key, kValueName)).ok();
  return IdeInstallation{version, reg_key, is_x64, enabled};
}

std::vector<IdeInstallation> detect_installations(const reg::Registry& registry) {
  std::vector<IdeInstallation> out;
  for (const env::Installation& inst : env::list_installations(registry)) {
    if (env::index_of(inst.version) < env::index_of(env::CompilerVersion::DelphiXE7)) continue;
    // Releases are compared by index, so the 64-bit IDE is looked for from Delphi12 onwards. One
    // installation can therefore give two entries.
    bool has_x64 = env::index_of(inst.version) >= env::index_of(env::CompilerVersion::Delphi12);
    for (bool is_x64 : {false, true}) {
      if (is_x64 && !has_x64) break;
      // Failures are dropped on purpose of the listing: a registry key whose program is gone gives
      // no entry.
      if (auto found = inspect_installation(registry, inst.version, inst.reg_key, is_x64)) out.push_back(*found);
    }
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Each IDE is handled on its own. A key that does not open or a value that cannot be written does
// not stop the others, and the status returned is still success.
support::Status enable_loader(const reg::Registry& registry, const std::string& shim_exe) {
  std::string x86 = loader_path(shim_exe, false), x64 = loader_path(shim_exe, true);
  for (const IdeInstallation& inst : detect_installations(registry)) {
    // Detection returns plain descriptions without open keys, so the key is looked up again by
    // version and name.
    auto key = env::open_installation_key(registry, inst.version, inst.reg_key);
    if (!key) continue;
    // An IDE without its experts subkey is skipped: the subkey is never created.
    (void)(inst.is_x64 ? set_expert_x64_value(*key, kValueName, x64) : set_expert_value(*key, kValueName, x86));
  }
  return {};
}

// Deletion is tried on each detected IDE, enabled or not. The failure for a value that is not
// there is discarded, so running this twice does no harm.
void disable_loader(const reg::Registry& registry) {
  for (const IdeInstallation& inst : detect_installations(registry)) {
    auto key = env::open_installation_key(registry, inst.version, inst.reg_key);
    if (!key) continue;
    (void)(inst.is_x64 ? delete_expert_x64_value(*key, kValueName) : delete_expert_value(*key, kValueName));
  }
}

std::string list_installations_text(const reg::Registry& registry) {
  std::string text;
  for (const IdeInstallation& inst : detect_installations(registry)) {
    // The inner format builds the whole name first so that the padding to 12 columns covers
    // `Delphi ` and the version together. A longer name is not cut and shifts its row.
    text += fmt::format("{:<12} {}  {}", fmt::format("Delphi {}", env::name(inst.version)), inst.is_x64 ? "x64" : "x86",
                        inst.enabled ? "Enabled" : "Disabled");
    if (inst.reg_key) text += fmt::format(" (-r{})", *inst.reg_key);
    text += '\n';
  }
  return text;
}

// For version `29.0.1` the file is Lumenar290.dll, looked for under the toolchain folder, then
// `delphi`, then the architecture. The path is only put together, not checked for existence.
support::Result<std::string> resolve_lines(const ResolvedToolchain& resolved, const DelphiResolve& options,
                                           const std::optional<std::string>& shim_exe) {
  auto major = major_version(options.version);
  if (!major) return std::move(major).error();
  // 32 bits: a major of 6554 names Lumenar65540.dll.
  std::string file = fmt::format("Lumenar{}.dll", *major * 10);
  // The toolchain's own environment can name another folder in place of `delphi`.
  const std::string* folder = resolved.env.find(std::string_view("LUMENAR_EXTENSIONS_DIR"));
  std::string extension = join_path(join_path(join_path(resolved.dir, folder ? *folder : "delphi"), options.arch), file);

  // Works on a copy that starts with the toolchain's variables. The names assigned below replace
  // entries of the same name, so a toolchain cannot override them.
  EnvMap pairs = resolved.env;
  // Paths (the folder and the current folder are bytes) are printed as
  // UTF-8, U+FFFD standing for what has no text form.
  auto text_of = [](std::string_view path) { return support::utf8::to_valid_lossy(path); };
  // Without a known shim path nothing is assigned, and a value the toolchain set under this name
  // stays.
  if (shim_exe) pairs.insert_or_assign("LUMENAR_SHIM_PATH", text_of(*shim_exe));
  pairs.insert_or_assign("LUMENAR_TOOLCHAIN_NAME", std::string(resolved.name.view()));
  pairs.insert_or_assign("LUMENAR_TOOLCHAIN_DIR", text_of(resolved.dir));
  pairs.insert_or_assign("LUMENAR_CLI_PATH", text_of(resolved.cli_path));
  pairs.insert_or_assign("LUMENAR_EXTENSION_PATH", text_of(extension));

  std::string text;
  // One unwritable pair fails the whole call, so the caller gets all lines or none. A name such as
  // `A=B` would be read back as `A`, but an equals sign in a value does no damage.
  for (const auto& p : pairs) {
    // The loader splits lines at line breaks and pairs at the first "=".
    if (!writable(p.key) || p.key.find('=') != std::string::npos || !writable(p.value))
      return support::Error(fmt::format("Environment variable '{}' cannot be written as a NAME=VALUE line",
                                        p.key));
    text += fmt::format("{}={}\n", p.key, p.value);
  }
  return text;
}

// Enabling and disabling return without output. The other two actions fill `text`, which is
// written once at the end, so a failure while resolving prints nothing to stdout.
support::Status run_delphi_command(const DelphiCommand& command, const ShimPaths& paths) {
  if (std::holds_alternative<DelphiEnable>(command.action)) {
    auto exe = platform::process::current_exe();
    if (!exe) return std::move(exe).error().context("Internal error: cannot determine the path of lumenar-shim");
    return enable_loader(reg::system_registry(), *exe);
  }
  if (std::holds_alternative<DelphiDisable>(command.action)) {
    disable_loader(reg::system_registry());
    return {};
  }
  std::string text;
  if (std::holds_alternative<DelphiList>(command.action)) {
    text = list_installations_text(reg::system_registry());
  } else {
    auto config = ToolchainConfig::load(paths.config_path);
    if (!config) return std::move(config).error();
    auto resolved = resolve_toolchain(*config, config->default_toolchain.view(), paths.install_root);
    if (!resolved) return std::move(resolved).error();
    // Unlike enabling, resolving goes on when the program's own path is unknown and passes nullopt
    // instead.
    auto exe = platform::process::current_exe();
    // std::get throws for any other alternative, so a new action needs its own branch before this
    // point.
    auto lines = resolve_lines(*resolved, std::get<DelphiResolve>(command.action),
                               exe ? std::optional<std::string>(*exe) : std::nullopt);
    if (!lines) return std::move(lines).error();
    text = std::move(*lines);
  }
  // Written by length and not as a format string, so percent signs and null bytes in values come
  // out unchanged.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace lumenar::shim
