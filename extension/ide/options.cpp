/*
 * Keeps the options in memory and in step with an INI file. The constructor loads them once; after
 * that a setter compares, stores, saves and then notifies the handlers of its section. Saving
 * reads the file again and changes only the options' own keys in that image. Subscriptions are
 * kept per section under a numeric id, which both the disposable and the notification use to find
 * a handler.
 */
#include "extension/ide/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>

#include "extension/base/exceptions.h"
#include "extension/base/utils.h"
#include "extension/tessel/key_binding.h"
#include "support/ini/ini.h"

namespace extension::ide {

namespace {

constexpr std::string_view kOptionsCategory = "Main";

// The order must match kShortcutKeys: Load and Save pair field i with key i, so a swap here would
// store a shortcut under another command's name.
std::array<platform::ide::TShortCut*, 7> options_shortcut_fields(TShortcutOptions& s) {
  return {&s.DocLens, &s.DocNavigator, &s.BuildDoc, &s.CheckDoc, &s.FormatDoc, &s.FoldDoc, &s.UnfoldDoc};
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool options_same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Tries the levels from 0 up to Trace, so Trace has to stay the highest value. A missing or
// unknown name gives Off.
base::TLogLevel options_parse_level(std::string_view text) {
  for (uint8_t l = 0; l <= static_cast<uint8_t>(base::TLogLevel::Trace); ++l) {
    const auto level = static_cast<base::TLogLevel>(l);
    if (options_same_text(text, base::LogLevelName(level))) return level;
  }
  return base::TLogLevel::Off;
}

void options_write(support::ini::IniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  auto status = ini.write_string(section, key, value);
  // Fixed names and texts of our own making: a refusal is a fault of this code.
  if (!status.ok()) throw base::EAssertionFailed(status.error().message());
}

// The folder part of a path, "" for a bare file name.
std::string options_file_dir(const std::string& path) {
  // Accepts both separators: "data/Settings.ini" gives "data".
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

TLumenarOptionsProvider::TLumenarOptionsProvider(std::string file_name) : file_name_(std::move(file_name)) { Load(); }

void TLumenarOptionsProvider::Load() {
  auto read = support::ini::read_ini_file(file_name_);
  if (!read.ok()) {
    // Returns before options_ is touched, which is what keeps the defaults.
    base::LogError(kOptionsCategory, "{}", read.error().message());
    return;
  }
  const support::ini::IniFile& ini = *read;
  options_.LogLevel = options_parse_level(ini.read_string("Log", "Level", ""));
  const auto fields = options_shortcut_fields(options_.Shortcuts);
  for (size_t i = 0; i < fields.size(); ++i) {
    *fields[i] = tessel::TextToShortCut(ini.read_string("Shortcuts", kShortcutKeys[i], ""));
  }
  options_.UpdateOptions.LoadFromIni(ini);
}

void TLumenarOptionsProvider::Save() {
  // A bare file name has no folder part, so there is nothing to create.
  if (const std::string dir = options_file_dir(file_name_); !dir.empty()) base::EnsureDirectory(dir);
  auto read = support::ini::read_ini_file(file_name_);
  // A file that cannot be read is not overwritten: its other lines would be lost.
  if (!read.ok()) throw base::EInOutError(read.error().message());
  support::ini::IniFile ini = std::move(*read);
  options_write(ini, "Log", "Level", base::LogLevelName(options_.LogLevel));
  const auto fields = options_shortcut_fields(options_.Shortcuts);
  for (size_t i = 0; i < fields.size(); ++i) {
    options_write(ini, "Shortcuts", kShortcutKeys[i], tessel::ShortCutToText(*fields[i]));
  }
  options_.UpdateOptions.SaveToIni(ini);
  auto written = support::ini::write_ini_file(file_name_, ini);
  if (!written.ok()) {
    const auto& error = written.error();
    // The first cause, when there is one, is added after the message, since the caller sees only
    // this text.
    throw base::EInOutError(error.causes().empty() ? error.message()
                                                   : fmt::format("{}: {}", error.message(), error.causes().front()));
  }
}

void TLumenarOptionsProvider::SetShortcuts(const TShortcutOptions& shortcuts) {
  if (shortcuts == options_.Shortcuts) return;
  // Stored before saving because Save writes from options_. Notify comes last, so a save that
  // throws skips the handlers.
  options_.Shortcuts = shortcuts;
  Save();
  Notify(TOptionSection::osShortcuts);
}

void TLumenarOptionsProvider::SetUpdateOptions(const TUpdateOptions& options) {
  if (TUpdateOptions::Equals(options, options_.UpdateOptions)) return;
  options_.UpdateOptions = options;
  Save();
  Notify(TOptionSection::osUpdate);
}

void TLumenarOptionsProvider::SetLogLevel(base::TLogLevel level) {
  if (level == options_.LogLevel) return;
  options_.LogLevel = level;
  Save();
  Notify(TOptionSection::osLog);
}

tessel::IDisposablePtr TLumenarOptionsProvider::OnChanged(TOptionSection section, tessel::TNotifyEvent handler) {
  // Ids only count up and aren't reused on removal, so a late dispose can't hit a newer handler.
  const int id = next_listener_++;
  listeners_[section].emplace_back(id, std::move(handler));
  // A weak reference keeps a subscription from prolonging the provider's life; disposing after the
  // provider is gone does nothing. It needs a provider owned by a shared_ptr: otherwise the
  // reference is empty and the handler would stay registered.
  std::weak_ptr<TLumenarOptionsProvider> self = weak_from_this();
  return tessel::MakeDisposable([self, section, id] {
    auto provider = self.lock();
    if (!provider) return;
    auto& list = provider->listeners_[section];
    std::erase_if(list, [id](const auto& entry) { return entry.first == id; });
  });
}

void TLumenarOptionsProvider::Notify(TOptionSection section) {
  const auto it = listeners_.find(section);
  if (it == listeners_.end()) return;
  // A handler may end other subscriptions: each is looked up before its call.
  std::vector<int> ids;
  // Taking the ids first fixes the round: a handler subscribed during it is not called until the
  // next change.
  for (const auto& entry : it->second) ids.push_back(entry.first);
  for (const int id : ids) {
    const auto& list = listeners_[section];
    const auto found = std::find_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; });
    if (found == list.end() || !found->second) continue;
    // Called through a copy, because a handler that disposes its own subscription, or adds one,
    // can destroy or move the stored entry while it is running.
    const tessel::TNotifyEvent handler = found->second;
    handler(this);
  }
}

}  // namespace extension::ide
