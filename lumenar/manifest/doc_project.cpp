/*
 * Turns manifest enumerations into display names, command-line words into enumerations, and a
 * whole DocProject into indented debug text. Three of the name lookups index a table by the
 * enumerator's value, so table order and enumerator order have to agree. The debug text is built
 * by one DebugWriter that holds the output and the nesting depth. Each open needs a matching close
 * and each open_list a close_list, or the lines after it are indented wrongly. Outputs are written
 * into that same writer, at the depth reached so far.
 */
#include "lumenar/manifest/doc_project.h"

#include <fmt/format.h>

#include "support/error/decode_messages.h"

namespace lumenar::manifest {

namespace {

// Position is the enumerator's value: UniqueId is 2 and so names the third entry. Swapping two
// entries still compiles but mislabels both.
constexpr std::array<std::string_view, 3> kFileNamePolicyNames = {"Auto", "Signature", "UniqueId"};

// Too many names fail to compile, but too few do not: the remaining entries would be empty views,
// and those versions would print as nothing.
constexpr std::array<std::string_view, kCompilerVersionCount> kCompilerVersionNames = {
    "Delphi1",    "Delphi2",    "Delphi3",    "Delphi4",    "Delphi5",    "Delphi6",
    "Delphi7",    "Delphi8",    "Delphi2005", "Delphi2006", "Delphi2007", "Delphi2009",
    "Delphi2010", "DelphiXE",   "DelphiXE2",  "DelphiXE3",  "DelphiXE4",  "DelphiXE5",
    "DelphiXE6",  "DelphiXE7",  "DelphiXE8",  "Delphi10",   "Delphi101",  "Delphi102",
    "Delphi103",  "Delphi104",  "Delphi11",   "Delphi12",   "Delphi13",
};

constexpr std::array<std::string_view, kTargetPlatformCount> kTargetPlatformNames = {
    "Win32",          "Win64",     "OSX32",     "OSX64",   "OSXArm64",          "iOSDevice32", "iOSDevice64",
    "iOSSimulator32", "Android32", "Android64", "Linux64", "iOSSimulatorArm64", "Win64x",
};

// Ties the count to the last enumerator: Delphi13 has the value 28, and 28 + 1 = 29. A version
// appended after it must also be named here, since the check on Delphi13 would still hold. The
// parser uses the same counts as its limit for numbers in the file.
static_assert(static_cast<size_t>(ManifestCompilerVersion::Delphi13) + 1 == kCompilerVersionCount);
static_assert(static_cast<size_t>(TargetPlatform::Win64x) + 1 == kTargetPlatformCount);
static_assert(static_cast<size_t>(FileNamePolicy::UniqueId) + 1 == kFileNamePolicyCount);

template <size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, uint8_t index) {
  // An enumeration can hold a value outside its named ones after a cast; that yields "?" instead
  // of a read past the table.
  return index < N ? names[index] : std::string_view("?");
}

// Rust-like pretty debug text: `Name {` and one indented `field: value,`
// line per field.
class DebugWriter {
 public:
  // Writes no indentation, because the name continues a line already begun by field_name() or
  // indent().
  void open(std::string_view name) {
    out_ += name;
    out_ += " {\n";
    ++depth_;
  }
  // The depth drops before the indent, so the brace lines up with the line that opened it. No line
  // end follows; a nested record gets its comma from end_field().
  void close() {
    --depth_;
    indent();
    out_ += '}';
  }
  void field_name(std::string_view name) {
    indent();
    out_ += name;
    out_ += ": ";
  }
  void end_field() { out_ += ",\n"; }
  void text(std::string_view name, std::string_view value) {
    field_name(name);
    quoted(value);
    end_field();
  }
  // For values that are bare words, such as enumerators and booleans; free text goes through
  // text(), which quotes and escapes it.
  void plain(std::string_view name, std::string_view value) {
    field_name(name);
    out_ += value;
    end_field();
  }
  void boolean(std::string_view name, bool value) { plain(name, value ? "true" : "false"); }
  void quoted(std::string_view value) {
    out_ += '"';
    out_ += support::decode::escape_debug(value);
    out_ += '"';
  }
  void open_list() {
    out_ += "[\n";
    ++depth_;
  }
  void close_list() {
    --depth_;
    // Right after open_list() the text ends in "[" and a line end, and replacing that line end
    // gives "[]". Once an item is written the text ends in a comma and a line end, so the test
    // fails and the bracket gets its own line.
    if (out_.ends_with("[\n")) {  // an empty list stays on its line
      out_.back() = ']';
      return;
    }
    indent();
    out_ += ']';
  }
  void indent() { out_.append(depth_ * 4, ' '); }
  std::string& out() { return out_; }

 private:
  std::string out_;
  size_t depth_ = 0;
};

void write_output(DebugWriter& w, const Output& output) {
  // The last branch takes whatever alternative the others do not name, so a new output type needs
  // its own branch before it.
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, HtmlOutput>) {
          w.open("Html");
          w.boolean("active", o.active);
          w.text("output_directory", o.output_directory);
        } else if constexpr (std::is_same_v<T, ChmOutput>) {
          w.open("Chm");
          w.boolean("active", o.active);
          w.text("output_file_name", o.output_file_name);
        } else if constexpr (std::is_same_v<T, MsHelp2Output>) {
          w.open("MsHelp2");
          w.boolean("active", o.active);
          w.text("output_file_name", o.output_file_name);
          w.text("namespace", o.namespace_);
          w.text("title_id", o.title_id);
        } else {
          w.open("HelpAndManual");
          w.boolean("active", o.active);
          w.text("output_file_name", o.output_file_name);
        }
        w.close();
      },
      output);
}

}  // namespace

// Has no "?" case: a value other than Learn reads as "Legacy".
std::string_view theme_name(Theme theme) { return theme == Theme::Learn ? "Learn" : "Legacy"; }

std::string_view file_name_policy_name(FileNamePolicy policy) {
  return name_at(kFileNamePolicyNames, static_cast<uint8_t>(policy));
}

std::string_view compiler_version_name(ManifestCompilerVersion version) {
  return name_at(kCompilerVersionNames, static_cast<uint8_t>(version));
}

std::string_view target_platform_name(TargetPlatform platform) {
  return name_at(kTargetPlatformNames, static_cast<uint8_t>(platform));
}

std::string_view output_format_name(OutputFormat format) { return format == OutputFormat::Chm ? "CHM" : "HTML"; }

std::optional<Theme> theme_from_value_name(std::string_view name) {
  // The match is exact, so "Legacy" with a capital gives no value.
  if (name == kThemeValueNames[0]) return Theme::Legacy;
  if (name == kThemeValueNames[1]) return Theme::Learn;
  return std::nullopt;
}

std::optional<OutputFormat> output_format_from_value_name(std::string_view name) {
  if (name == kOutputFormatValueNames[0]) return OutputFormat::Html;
  if (name == kOutputFormatValueNames[1]) return OutputFormat::Chm;
  return std::nullopt;
}

std::string debug_string(const DocProject& p) {
  DebugWriter w;
  w.open("DocProject");
  w.text("manifest_version", p.manifest_version);
  w.text("title", p.title);
  w.text("summary", p.summary);
  w.text("author", p.author);
  w.text("email", p.email);
  w.text("copyright", p.copyright);
  w.text("comment", p.comment);
  w.text("language", p.language);
  w.text("charset", p.charset);
  w.plain("theme", theme_name(p.theme));
  w.text("header_html", p.header_html);
  w.text("footer_class", p.footer_class);
  w.text("footer_html", p.footer_html);
  w.text("custom_defines", p.custom_defines);
  w.boolean("global_search_paths", p.global_search_paths);
  w.boolean("show_implementation_section", p.show_implementation_section);
  w.boolean("show_private_members", p.show_private_members);
  w.boolean("show_protected_members", p.show_protected_members);
  w.boolean("show_inherited_members", p.show_inherited_members);
  w.boolean("show_property_accessors", p.show_property_accessors);
  w.plain("file_name_policy", file_name_policy_name(p.file_name_policy));
  w.plain("compiler_version", compiler_version_name(p.compiler_version));
  w.plain("target_platform", target_platform_name(p.target_platform));

  w.field_name("sources");
  w.open("Sources");
  w.field_name("source");
  w.open_list();
  // List items have no field name, so each is indented by hand; an item at depth 3 starts after 12
  // spaces.
  for (const std::string& s : p.sources.source) {
    w.indent();
    w.quoted(s);
    w.end_field();
  }
  w.close_list();
  w.end_field();
  w.close();
  w.end_field();

  w.field_name("outputs");
  w.open("Outputs");
  w.field_name("output");
  w.open_list();
  for (const Output& o : p.outputs.output) {
    w.indent();
    write_output(w, o);
    w.end_field();
  }
  w.close_list();
  w.end_field();
  w.close();
  w.end_field();

  w.close();
  // out() returns a reference, so without the move the whole text would be copied. The writer is
  // not used again.
  return std::move(w.out());
}

}  // namespace lumenar::manifest
