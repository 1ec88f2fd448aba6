/*
 * Holds a documentation project in memory, writes it as XML, reads it back and maintains its list
 * of source files. ToXml and LoadFromFile are two halves of one format: an element added to one
 * needs its counterpart in the other, under the same name. Loading fills a copy and replaces the
 * project only at the end. Source entries are resolved against the folder of FileName, so that
 * field must be right before sources are added or looked up. The text helpers at the end serve the
 * list of defines, the output types and the placeholders.
 */
#include "wizard/doc_project.h"

#include <charconv>

#include <fmt/format.h>

#include "extension/base/utils.h"
#include "lumenar/manifest/doc_project.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"
#include "support/xmldom/document.h"
#include "wizard/errors.h"
#include "wizard/paths.h"
#include "wizard/project_readers.h"

namespace wizard {

// One name per compiler number, in number order: index 11 is Delphi 2009 and index 28 Delphi 13
// Florence. Project files store the number, so a name inserted in the middle would relabel
// projects already saved.
const std::array<std::string_view, kCompilerVersionCount> kCompilerDisplayNames = {
    "Delphi 1", "Delphi 2", "Delphi 3", "Delphi 4", "Delphi 5", "Delphi 6", "Delphi 7", "Delphi 8",
    "Delphi 2005", "Delphi 2006", "Delphi 2007", "Delphi 2009", "Delphi 2010", "Delphi XE", "Delphi XE2",
    "Delphi XE3", "Delphi XE4", "Delphi XE5", "Delphi XE6", "Delphi XE7", "Delphi XE8", "Delphi 10 Seattle",
    "Delphi 10.1 Berlin", "Delphi 10.2 Tokyo", "Delphi 10.3 Rio", "Delphi 10.4 Sydney", "Delphi 11 Alexandria",
    "Delphi 12 Athens", "Delphi 13 Florence",
};

const std::array<std::string_view, kTargetPlatformCount> kTargetPlatformNames = {
    "Win32", "Win64", "OSX32", "OSX64", "OSXArm64", "iOSDevice32", "iOSDevice64", "iOSSimulator32",
    "Android32", "Android64", "Linux64", "iOSSimulatorArm64", "Win64x",
};

const std::array<std::string_view, kFileNamePolicyCount> kFileNamePolicyNames = {"Auto", "Signature", "UniqueId"};
// OutputTypeFromName returns an index into this table and LoadFromFile switches on it, while ToXml
// writes the same spellings as literals; order and spelling have to change in all three places
// together.
const std::array<std::string_view, kOutputTypeCount> kOutputTypeNames = {"HTML", "CHM", "MSHELP2", "HelpAndManual"};
const std::array<std::string_view, 2> kThemeNames = {"Legacy", "Learn"};

namespace {

// Touches ASCII letters only, independent of the locale, so the bytes of multi-byte UTF-8
// characters are compared exactly as they are.
char project_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool project_same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (project_lower(a[i]) != project_lower(b[i])) return false;
  }
  return true;
}

bool project_is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text and lives no longer than that text.
std::string_view project_trim(std::string_view text) {
  while (!text.empty() && project_is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && project_is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal integer (one optional sign); none for anything else.
std::optional<long long> project_parse_integer(std::string_view text) {
  text = project_trim(text);
  // std::from_chars reads a minus sign but no plus sign, so a plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  // Parsing has to reach the end of the text, so "12abc" is refused as a whole, and a number too
  // large for long long is refused through ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A number in [0, count) or the default.
uint8_t project_read_index(std::string_view text, int count, uint8_t fallback) {
  auto value = project_parse_integer(text);
  // With a count of 13, "12" is accepted, while "13", "-1" and "abc" give the fallback. The cast
  // below loses nothing as long as count is at most 256.
  if (!value || *value < 0 || *value >= count) return fallback;
  return static_cast<uint8_t>(*value);
}

// Accepts the words in any ASCII case and then numbers, where zero alone is false: " TRUE " and
// "-1" are true, "0" is false, and "yes" or an empty text gives the fallback.
bool project_read_bool(std::string_view text, bool fallback) {
  text = project_trim(text);
  if (project_same_ascii(text, "true")) return true;
  if (project_same_ascii(text, "false")) return false;
  if (auto number = project_parse_integer(text)) return *number != 0;
  return fallback;
}

// Text that XML 1.0 can carry: ill-formed UTF-8 and control characters
// other than tab, CR and LF become U+FFFD. CR and LF are written as
// character references, so that a multi-line text comes back as it was and
// every element keeps to one line.
void project_append_escaped(std::string& out, std::string_view raw) {
  // Repaired before the loop, which can then compare single bytes and rely on EF BF BE being one
  // whole character, not pieces of others.
  const std::string text = support::utf8::is_valid(raw) ? std::string(raw) : support::utf8::to_valid_lossy(raw);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += '\t'; break;
      default:
        if (c < 0x20) {
          out += "\xEF\xBF\xBD";
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
          // U+FFFE and U+FFFF are not XML characters either.
          out += "\xEF\xBF\xBD";
          // The loop's own step skips the third byte of the character.
          i += 2;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

// Collects the XML text, indented by two spaces per level. Only the text given to element is
// escaped; element names, attributes and attribute values go out as they are, so callers must pass
// fixed strings that need no escaping.
struct ProjectXmlWriter {
  std::string out;
  int depth = 0;

  void indent() { out.append(static_cast<size_t>(depth) * 2, ' '); }
  void element(std::string_view name, std::string_view text) {
    indent();
    fmt::format_to(std::back_inserter(out), "<{}>", name);
    project_append_escaped(out, text);
    fmt::format_to(std::back_inserter(out), "</{}>\r\n", name);
  }
  void boolean(std::string_view name, bool value) { element(name, value ? "true" : "false"); }
  void number(std::string_view name, int value) { element(name, std::to_string(value)); }
  void open(std::string_view name, std::string_view attribute = {}, std::string_view value = {}) {
    indent();
    if (attribute.empty()) {
      fmt::format_to(std::back_inserter(out), "<{}>\r\n", name);
    } else {
      fmt::format_to(std::back_inserter(out), "<{} {}=\"{}\">\r\n", name, attribute, value);
    }
    ++depth;
  }
  void close(std::string_view name) {
    // Lowered before indenting, so the end tag lines up with its start tag. Every close needs its
    // open: a negative depth would become a huge count in indent.
    --depth;
    indent();
    fmt::format_to(std::back_inserter(out), "</{}>\r\n", name);
  }
};

// The 1-based column of the value of `attribute` in the start tag that
// begins on `line`; 1 when it cannot be told.
int project_attribute_column(std::string_view text, int line, std::string_view attribute) {
  // Finds the start of the wanted line by counting LFs in the raw bytes, which is why LoadFromFile
  // keeps the file's bytes after parsing them.
  size_t pos = 0;
  for (int l = 1; l < line && pos != std::string_view::npos; ++l) {
    pos = text.find('\n', pos);
    if (pos != std::string_view::npos) ++pos;
  }
  if (pos == std::string_view::npos) return 1;
  const size_t line_start = pos;
  const size_t tag_end = text.find('>', pos);
  while (true) {
    pos = text.find(attribute, pos);
    if (pos == std::string_view::npos || pos > tag_end) return 1;
    size_t after = pos + attribute.size();
    while (after < text.size() && project_is_xml_space(text[after])) ++after;
    // The name must follow white space and be followed by "=", so a search for "Type" doesn't stop
    // inside "OutputType". Otherwise the search goes on behind this spot until the tag's end.
    if (after < text.size() && text[after] == '=' && pos > 0 && project_is_xml_space(text[pos - 1])) {
      ++after;
      while (after < text.size() && project_is_xml_space(text[after])) ++after;
      // When the start tag spans several lines, the column counts from the line the value is on,
      // not from the line of the tag.
      size_t line_of = line_start;
      const size_t last_newline = text.rfind('\n', after);
      if (last_newline != std::string_view::npos && last_newline >= line_start) line_of = last_newline + 1;
      // The index of the quote counts from 0, so one is added for 1-based columns and one to pass
      // the quote. In "    <Output Type="PDF">" the quote is at index 17 and the P in column 19.
      return static_cast<int>(after - line_of) + 2;  // past the quote
    }
    pos = after;
  }
}

// The first child of that name decides. A missing element gives the same empty text as an empty
// one; where that difference matters, project_child_text_if is the one to use.
std::string project_child_text(const support::xmldom::Node& parent, std::string_view name) {
  for (auto child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.is_element() && child.name() == name) return child.text();
  }
  return {};
}

std::optional<std::string> project_child_text_if(const support::xmldom::Node& parent, std::string_view name) {
  for (auto child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.is_element() && child.name() == name) return child.text();
  }
  return std::nullopt;
}

// Returns an empty node when there is no such child, which LoadFromFile tests before it walks the
// children.
support::xmldom::Node project_child(const support::xmldom::Node& parent, std::string_view name) {
  for (auto child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.is_element() && child.name() == name) return child;
  }
  return {};
}

}  // namespace

std::string DefaultFooterHtml() {
  return fmt::format("<p>Powered by <a href=\"{}\" target=\"_blank\">Lumenar</a></p>", kProductWebPage);
}

// A new project starts with the HTML and CHM outputs on and the other two off. The header's
// "<%TopicTitle%>" is not among the placeholders that ExpandPlaceholders fills in, so it passes
// through there unchanged.
TDocumentationProject::TDocumentationProject()
    : Version("1.1"), HeaderHtml("<%TopicTitle%>"), FooterHtml(DefaultFooterHtml()) {
  Outputs.Html = {true, "Doc\\Html"};
  Outputs.Chm = {true, "Doc\\CHM\\Example.chm"};
  Outputs.MSHelp2 = {false, "Doc\\MSHelp2\\Example.HxS", "", "library"};
  Outputs.HelpAndManual = {false, "Doc\\HM\\Example.hmxp"};
}

std::string TDocumentationProject::ToXml() const {
  ProjectXmlWriter w;
  w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  w.open("Project", "Version", "1.0");
  w.element("Title", Title);
  w.element("Summary", Summary);
  w.element("Author", Author);
  w.element("Email", Email);
  w.element("Copyright", Copyright);
  w.element("Comment", Comment);
  w.element("Language", Language);
  w.element("Charset", Charset);
  // The mask keeps the index inside the two-element table whatever value Theme holds.
  w.element("Theme", kThemeNames[static_cast<size_t>(Theme) & 1]);
  w.element("HeaderHtml", HeaderHtml);
  w.element("FooterHtml", FooterHtml);
  w.element("CustomDefines", JoinDelimitedText(CustomDefines));
  w.boolean("GlobalSearchPaths", GlobalSearchPaths);
  w.boolean("ShowImplementationSection", ShowImplementationSection);
  w.boolean("ShowPrivateMembers", ShowPrivateMembers);
  w.boolean("ShowProtectedMembers", ShowProtectedMembers);
  w.boolean("ShowInheritedMembers", ShowInheritedMembers);
  w.boolean("ShowPropertyAccessors", ShowPropertyAccessors);
  w.number("FileNamePolicy", FileNamePolicy);
  w.number("CompilerVersion", static_cast<int>(CompilerVersion));
  w.number("TargetPlatform", TargetPlatform);
  w.open("Sources");
  for (const auto& source : Sources) w.element("Source", source);
  w.close("Sources");
  w.open("Outputs");
  // All four outputs are written whether active or not, so the file names of an output that is
  // switched off survive saving and loading.
  w.open("Output", "Type", "HTML");
  w.boolean("Active", Outputs.Html.Active);
  w.element("OutputDirectory", Outputs.Html.OutputDirectory);
  w.close("Output");
  w.open("Output", "Type", "CHM");
  w.boolean("Active", Outputs.Chm.Active);
  w.element("OutputFileName", Outputs.Chm.OutputFileName);
  w.close("Output");
  w.open("Output", "Type", "MSHELP2");
  w.boolean("Active", Outputs.MSHelp2.Active);
  w.element("OutputFileName", Outputs.MSHelp2.OutputFileName);
  w.element("Namespace", Outputs.MSHelp2.Namespace);
  w.element("TitleID", Outputs.MSHelp2.TitleID);
  w.close("Output");
  w.open("Output", "Type", "HelpAndManual");
  w.boolean("Active", Outputs.HelpAndManual.Active);
  w.element("OutputFileName", Outputs.HelpAndManual.OutputFileName);
  w.close("Output");
  w.close("Outputs");
  w.close("Project");
  // A member of a local object is not moved implicitly on return; without std::move the whole text
  // would be copied.
  return std::move(w.out);
}

// The XML text is complete before WriteTextFile is called, so a failure while building it never
// reaches the file.
void TDocumentationProject::SaveToFile(const std::string& file_name) const { WriteTextFile(file_name, ToXml()); }

// Without a file name this does nothing and reports nothing, so the caller has to set FileName
// first if the project is to reach the disk.
void TDocumentationProject::Save() const {
  if (!FileName.empty()) SaveToFile(FileName);
}

// Reads the file, parses it and takes each element over by name; unknown elements directly under
// the root are ignored. Throws EProjectFileError with the position for malformed XML and for an
// unknown output type.
void TDocumentationProject::LoadFromFile(const std::string& file_name) {
  const std::string bytes = ReadFileBytes(file_name);
  support::xmldom::ParseError error;
  auto parsed = support::xmldom::Document::parse(bytes, {.text_is_utf8 = false}, &error);
  if (!parsed) throw EProjectFileError(file_name, error.reason, error.line, error.column);
  const auto root = parsed->root();

  // Filled on a copy: a failure leaves this project as it was.
  TDocumentationProject p = *this;
  // Set early because the default Help & Manual file name further down is derived from it.
  p.FileName = file_name;
  p.Version = root.attribute("Version").value_or("");
  p.Title = project_child_text(root, "Title");
  p.Summary = project_child_text(root, "Summary");
  p.Author = project_child_text(root, "Author");
  p.Email = project_child_text(root, "Email");
  p.Copyright = project_child_text(root, "Copyright");
  p.Comment = project_child_text(root, "Comment");
  p.Language = project_child_text(root, "Language");
  p.Charset = project_child_text(root, "Charset");
  p.HeaderHtml = project_child_text(root, "HeaderHtml");
  p.FooterHtml = project_child_text(root, "FooterHtml");

  const std::string theme = project_child_text(root, "Theme");
  // Anything but "Learn", a missing element included, means the Legacy theme.
  p.Theme = project_same_ascii(theme, "Learn") ? TThemeType::Learn : TThemeType::Legacy;

  // A missing, unreadable or out-of-range number becomes 28, the last entry of
  // kCompilerDisplayNames; the platform and the file name policy fall back to 0.
  p.CompilerVersion = static_cast<TCompilerVersion>(
      project_read_index(project_child_text(root, "CompilerVersion"), kCompilerVersionCount, 28));
  p.TargetPlatform = project_read_index(project_child_text(root, "TargetPlatform"), kTargetPlatformCount, 0);
  p.FileNamePolicy = project_read_index(project_child_text(root, "FileNamePolicy"), kFileNamePolicyCount, 0);

  p.CustomDefines = SplitDelimitedText(project_child_text(root, "CustomDefines"));

  // A switch the file leaves out shows what the build takes it to mean.
  static const lumenar::manifest::DocProject build_reads;
  p.GlobalSearchPaths = project_read_bool(project_child_text(root, "GlobalSearchPaths"), build_reads.global_search_paths);
  p.ShowImplementationSection = project_read_bool(project_child_text(root, "ShowImplementationSection"),
                                                  build_reads.show_implementation_section);
  p.ShowPrivateMembers = project_read_bool(project_child_text(root, "ShowPrivateMembers"), build_reads.show_private_members);
  p.ShowProtectedMembers =
      project_read_bool(project_child_text(root, "ShowProtectedMembers"), build_reads.show_protected_members);
  p.ShowInheritedMembers =
      project_read_bool(project_child_text(root, "ShowInheritedMembers"), build_reads.show_inherited_members);
  p.ShowPropertyAccessors =
      project_read_bool(project_child_text(root, "ShowPropertyAccessors"), build_reads.show_property_accessors);

  // The copy still holds the sources of the project loaded before, and the loop below only
  // appends.
  p.Sources.clear();
  if (auto sources = project_child(root, "Sources")) {
    for (const auto& child : sources.child_elements()) p.Sources.push_back(child.text());
  }

  // Stays true when the file has no HelpAndManual output or one without a file name; the name is
  // then made up after the loop. The active flag is reset because the copy may carry an earlier
  // project's value.
  bool hm_missing = true;
  p.Outputs.HelpAndManual.Active = false;
  if (auto outputs = project_child(root, "Outputs")) {
    for (const auto& output : outputs.child_elements()) {
      const std::string type = output.attribute("Type").value_or("");
      const auto index = OutputTypeFromName(type);
      // The type is matched without regard to ASCII case. An output without a Type attribute is
      // looked up as an empty name, finds nothing and ends the load like an unknown type.
      if (!index) {
        throw EProjectFileError(file_name, "Invalid output Type: " + type, output.line(),
                                project_attribute_column(bytes, output.line(), "Type"));
      }
      // An output counts as off both when Active is missing and when its text can't be read as a
      // boolean.
      const bool active = project_read_bool(project_child_text_if(output, "Active").value_or("False"), false);
      switch (*index) {
        case 0:
          p.Outputs.Html = {active, project_child_text(output, "OutputDirectory")};
          break;
        case 1:
          p.Outputs.Chm = {active, project_child_text(output, "OutputFileName")};
          break;
        case 2:
          p.Outputs.MSHelp2 = {active, project_child_text(output, "OutputFileName"),
                               project_child_text(output, "Namespace"), project_child_text(output, "TitleID")};
          break;
        default:
          p.Outputs.HelpAndManual = {active, project_child_text(output, "OutputFileName")};
          hm_missing = p.Outputs.HelpAndManual.OutputFileName.empty() || p.FileName.empty();
          break;
      }
    }
  }
  if (hm_missing) {
    p.Outputs.HelpAndManual.OutputFileName =
        fmt::format("Doc\\HM\\{}.hmxp", extension::base::ExtractFileBaseName(p.FileName));
  }
  // Files of format 1.0 named the topic's title "<%Title%>" in the header.
  if (p.Version == "1.0") {
    p.HeaderHtml = ReplaceTextIgnoringCase(p.HeaderHtml, "<%Title%>", "<%TopicTitle%>");
    p.Version = "1.1";
  }
  *this = std::move(p);
}

// Derives the title and the output names from a project file's name. FileName and the active flags
// stay as they are, so setting FileName is left to the caller. With the base name "My Lib-2" the
// MS Help 2 namespace becomes "MyLib2".
void TDocumentationProject::InitFromFileName(const std::string& file_name) {
  const std::string base = extension::base::ExtractFileBaseName(file_name);
  Title = base;
  Outputs.Html.OutputDirectory = "build\\docs\\html";
  Outputs.Chm.OutputFileName = CombinePath("build\\docs\\chm", base + ".chm");
  Outputs.MSHelp2.OutputFileName = CombinePath("build\\docs\\mshelp2", base + ".HxS");
  Outputs.MSHelp2.Namespace = StripToIdentifier(base);
  Outputs.HelpAndManual.OutputFileName = CombinePath("build\\docs\\hm", base + ".hmxp");
}

void TDocumentationProject::AddProjects(std::span<const std::string> file_names) {
  // Collected in a copy and moved in at the end: if reading one of the files throws, Sources is
  // unchanged, even when earlier files had already been added.
  std::vector<std::string> sources = Sources;
  for (const auto& name : file_names) {
    // A group contributes each project it lists; a file that is neither a group nor a project is
    // passed over without a message.
    if (IsProjectGroupFile(name)) {
      std::vector<std::string> projects;
      ReadProjectGroup(name, projects);
      for (const auto& project : projects) AddProjectTo(project, sources);
    } else if (IsProjectFile(name)) {
      AddProjectTo(name, sources);
    }
  }
  Sources = std::move(sources);
}

void TDocumentationProject::AddProject(const std::string& file_name) { AddProjectTo(file_name, Sources); }

// Adds the main source of one project to the given list. It works on a list passed in, not on
// Sources, so that AddProjects can fill its copy while AddProject fills the member directly.
void TDocumentationProject::AddProjectTo(const std::string& file_name, std::vector<std::string>& sources) const {
  const std::string main = GetMainSourceFile(file_name);
  if (main.empty()) return;
  const std::string base = GetBaseDirectory();
  const std::string wanted = support::winpath::normalize(main);
  for (const auto& entry : sources) {
    // Both sides are compared as full, normalized paths, because entries are stored relative to
    // the project folder: with the project in C:\Work, the entry "src\App.dpr" and the file
    // "C:\Work\src\App.dpr" are the same source and it isn't added twice.
    if (support::winpath::equal(support::winpath::normalize(CombinePath(base, entry)), wanted)) return;
  }
  // Stored relative to the folder of FileName, so moving FileName to another folder changes which
  // file the entry stands for.
  sources.push_back(MakeRelativePath(base, main));
}

// Compares the given path itself, without looking up a main source as AddProjectTo does; callers
// pass the source file, not the project file.
bool TDocumentationProject::ContainsSource(const std::string& file_name) const {
  const std::string base = GetBaseDirectory();
  const std::string wanted = support::winpath::normalize(file_name);
  for (const auto& entry : Sources) {
    if (support::winpath::equal(support::winpath::normalize(CombinePath(base, entry)), wanted)) return true;
  }
  return false;
}

std::string TDocumentationProject::GetBaseDirectory() const { return ExtractFileDir(FileName); }

// Each replacement runs over the result of the one before, so the order counts: a title containing
// "<%Author%>" has it filled in, whereas an author containing "<%Title%>" keeps it as text.
std::string TDocumentationProject::ExpandPlaceholders(std::string_view text) const {
  std::string out = ReplaceTextIgnoringCase(text, "<%Title%>", Title);
  out = ReplaceTextIgnoringCase(out, "<%Author%>", Author);
  out = ReplaceTextIgnoringCase(out, "<%Email%>", Email);
  out = ReplaceTextIgnoringCase(out, "<%Summary%>", Summary);
  out = ReplaceTextIgnoringCase(out, "<%Copyright%>", Copyright);
  return ReplaceTextIgnoringCase(out, "<%Comment%>", Comment);
}

std::string StripToIdentifier(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
  }
  return out;
}

std::optional<int> OutputTypeFromName(std::string_view name) {
  for (size_t i = 0; i < kOutputTypeNames.size(); ++i) {
    if (project_same_ascii(name, kOutputTypeNames[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Writes the items as one comma-separated line that SplitDelimitedText takes apart again. The
// items A, B C and D"E become A,"B C","D""E".
std::string JoinDelimitedText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& item = items[i];
    bool quote = false;
    for (char c : item) {
      // These are the characters SplitDelimitedText would treat as a separator or a quote. The
      // cast keeps bytes from 0x80 up, as in UTF-8 text, from being negative and so passing for
      // blanks.
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    }
    if (!quote) {
      out += item;
      continue;
    }
    out.push_back('"');
    for (char c : item) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

// Blanks separate items just as commas do, so "A B,C" gives three items; a blank inside an item
// needs quotes. Two commas in a row enclose an empty item.
std::vector<std::string> SplitDelimitedText(std::string_view text) {
  std::vector<std::string> out;
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          // A doubled quote inside a quoted item stands for one quote, and a single one ends the
          // item. If the closing quote is missing, the item runs to the end of the text.
          if (i + 1 < n && text[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(text[i++]);
      }
    } else {
      // On a comma this reads nothing and yields an empty item; the comma is consumed below, so
      // each round of the loop still moves forward.
      const size_t start = i;
      while (i < n && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') ++i;
      item.assign(text.substr(start, i - start));
    }
    out.push_back(std::move(item));
    while (i < n && is_blank(text[i])) ++i;
    if (i < n && text[i] == ',') {
      ++i;
      // The loop ends here with the text, so the empty item after a final comma has to be added
      // now: "A," gives "A" and an empty item.
      if (i == n) out.emplace_back();
      while (i < n && is_blank(text[i])) ++i;
    }
  }
  return out;
}

std::string ReplaceTextIgnoringCase(std::string_view text, std::string_view from, std::string_view to) {
  // An empty search text would match at every position without moving forward, and the loop would
  // never end.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= from.size() && project_same_ascii(text.substr(i, from.size()), from)) {
      // The replacement goes straight to the output and is not searched again, so it may contain
      // the search text itself.
      out.append(to);
      i += from.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace wizard
