#pragma once
// A parser over in-memory files, with the recording analyser.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvex/parser/entry.h"
#include "korvex/parser/parser.h"
#include "korvex/parser/testing/recording_sema.h"
#include "platform/fs/memory_file_system.h"

namespace korvex::parser::test_support {

struct Fixture {
  platform::fs::MemoryFileSystem fs;
  CompilerOptions options;
  std::vector<std::string> declared;
  std::map<std::string, utils::ConstValue, std::less<>> constants{{"CompilerVersion", utils::ConstValue::extended(36.0)}};
  std::map<std::string, int32_t, std::less<>> type_sizes{{"Integer", 4}, {"Int64", 8}};
  std::optional<Parser> parser;
  RecordingSema* sema = nullptr;  // owned by the parser

  void add(std::string_view path, std::string text) { fs.add_file(path, std::move(text)); }

  // `S` is the recording analyser or one derived from it.
  template <class S = RecordingSema>
  Parser& open(std::string_view path, ParseMode mode = ParseMode::normal(false), CancelCheck* cancel = nullptr) {
    auto s = std::make_unique<S>(fs, std::string(path), options);
    s->declared_names = declared;
    s->constants = constants;
    s->type_sizes = type_sizes;
    sema = s.get();
    parser.emplace(std::move(s), mode, cancel);
    return *parser;
  }
  template <class S = RecordingSema>
  Parser& open_text(std::string text, ParseMode mode = ParseMode::normal(false)) {
    add("/p/Main.pas", std::move(text));
    return open<S>("/p/Main.pas", mode);
  }

  // The significant tokens of the whole file, as written, separated by blanks.
  std::string tokens() {
    Parser& p = *parser;
    p.read_first_token();
    std::string out;
    while (!p.at(lexer::TokenKind::EndOfFile)) {
      if (!out.empty()) out += ' ';
      out += sema->range_text(p.token().start, p.token().len);
      p.bump();
    }
    return out;
  }
  std::vector<std::string> diagnostics() const { return sema->diagnostic_messages(); }
};

// The main file of code-insight tests.
inline source::SourceFile main_file() { return source::SourceFile{1}; }

}  // namespace korvex::parser::test_support
