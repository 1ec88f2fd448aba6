// The extension's INI files: the first byte picks Settings.ini (the
// options), UpdateSchedule.ini or LastRun.ini (the Navigator's placement);
// the rest is the file, a separator line and a section, a key and a value
// (lines of the last part). The file is read as the extension reads it,
// written back with what it read and read again to the same values; the
// text itself, once parsed and written, parses and writes to the same text,
// and a value that may be written reads back as written.
#include <cstdio>
#include <string>

#include "extension/commands/window_placement.h"
#include "extension/doceditor/navigator.h"
#include "extension/ide/options.h"
#include "extension/ide/update_schedule.h"
#include "extension/tessel/key_binding.h"
#include "fuzz/fuzz_input.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "support/ini/ini.h"

namespace {

[[noreturn]] void differ(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  __builtin_trap();
}

void file_as_the_extension_reads_it(uint8_t which, const std::string& path) {
  using namespace extension;
  switch (which % 3) {
    case 0: {
      auto options = std::make_shared<ide::TLumenarOptionsProvider>(path);
      const ide::TLumenarOptions first = options->GetOptions();
      // Writing a shortcut the options dialog can give writes every option.
      ide::TShortcutOptions changed = first.Shortcuts;
      changed.DocLens = tessel::TextToShortCut("Ctrl+Shift+L");
      if (changed == first.Shortcuts) changed.DocLens = tessel::TextToShortCut("Ctrl+Alt+K");
      options->SetShortcuts(changed);
      auto again = std::make_shared<ide::TLumenarOptionsProvider>(path);
      const ide::TLumenarOptions& second = again->GetOptions();
      if (!(second.Shortcuts == changed) || second.LogLevel != first.LogLevel ||
          !(second.UpdateOptions == first.UpdateOptions))
        __builtin_trap();
      break;
    }
    case 1: {
      const ide::TUpdateSchedule first = ide::LoadUpdateSchedule(path);
      try {
        ide::SaveUpdateSchedule(path, first);
      } catch (const base::EInOutError&) {
        return;  // a version the file cannot hold (a line break in it)
      }
      if (!(ide::LoadUpdateSchedule(path) == first)) __builtin_trap();
      break;
    }
    default: {
      const auto first = doceditor::LoadNavigatorPlacement(path);
      if (!first) return;
      if (!doceditor::SaveNavigatorPlacement(path, *first)) __builtin_trap();
      if (doceditor::LoadNavigatorPlacement(path) != first) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size == 0) return 0;
  static const platform::fs::TempDir dir("lumenar-fuzz-ini");
  const auto parts = fuzz::split_parts(fuzz::as_text(data + 1, size - 1), 2);

  const support::ini::IniFile ini = support::ini::IniFile::parse(parts[0]);
  const std::string written = ini.to_string();
  const std::string rewritten = support::ini::IniFile::parse(written).to_string();
  if (rewritten != written) differ("written text parses to another", written, rewritten);

  // A section, a key and a value, one per line.
  const auto fields = fuzz::split_lines(parts[1], 3);
  support::ini::IniFile edited = support::ini::IniFile::parse(parts[0]);
  if (edited.write_string(fields[0], fields[1], fields[2]).ok()) {
    if (edited.read(fields[0], fields[1]) != std::optional<std::string>(fields[2])) __builtin_trap();
    const auto read_back = support::ini::IniFile::parse(edited.to_string()).read(fields[0], fields[1]);
    if (read_back != std::optional<std::string>(fields[2]))
      differ("a written value reads back as another", std::string(fields[2]), read_back.value_or("(none)"));
  }

  const std::string path = dir / "file.ini";
  if (!platform::fs::write_file(path, parts[0])) __builtin_trap();
  file_as_the_extension_reads_it(data[0], path);
  return 0;
}
