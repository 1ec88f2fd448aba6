/*
 * Supplies the stock icons and puts them into an image service under fixed ids. The constructor
 * draws symbol and chevron pictures as SVG text for both themes; InitializeIcons then registers
 * the IDE's own images and one theme's set of drawn ones. The ids are the same for both themes, so
 * with TImageService a second call with the other theme swaps the drawn pictures and leaves their
 * indexes alone. GetSymbolKindIconId maps a protocol symbol kind to one of those ids.
 */
#include "extension/tessel/known_images.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "extension/jsonrpc/protocol_types.h"

namespace extension::tessel {

namespace pide = platform::ide;

namespace {

// One row describes a symbol picture in both themes; the letter is drawn in white on the fill, so
// both colours have to be dark or strong enough to carry it.
struct KnownSymbolIcon {
  std::string_view id;  // "" for the picture registered under no id
  char letter;
  std::string_view light;  // fill on a light theme
  std::string_view dark;   // fill on a dark theme
};

// A row's position is also its picture's index in SymbolIconsLight and SymbolIconsDark. The array
// size must grow with the rows: too small a number fails to compile, too large a one adds blank
// rows silently.
constexpr std::array<KnownSymbolIcon, 25> kKnownSymbolIcons = {{
    {"symbol-array", 'A', "#6f42c1", "#b392f0"},       {"symbol-boolean", 'B', "#005cc5", "#79b8ff"},
    {"symbol-class", 'C', "#d1711a", "#ffab70"},       {"symbol-color", 'K', "#c72e7a", "#f692ce"},
    {"symbol-constant", 'K', "#1b7c83", "#56d4dd"},    {"symbol-enum", 'E', "#d1711a", "#ffab70"},
    {"symbol-enum-member", 'e', "#005cc5", "#79b8ff"}, {"symbol-event", 'V', "#b08800", "#ffdf5d"},
    {"symbol-field", 'F', "#005cc5", "#79b8ff"},       {"", 'U', "#586069", "#959da5"},
    {"symbol-interface", 'I', "#005cc5", "#79b8ff"},   {"symbol-key", 'K', "#586069", "#959da5"},
    {"symbol-keyword", 'W', "#586069", "#959da5"},     {"symbol-method", 'M', "#6f42c1", "#b392f0"},
    {"symbol-misc", '?', "#586069", "#959da5"},        {"symbol-namespace", 'N', "#586069", "#959da5"},
    {"symbol-numeric", '#', "#005cc5", "#79b8ff"},     {"symbol-operator", 'O', "#586069", "#959da5"},
    {"symbol-parameter", 'P', "#586069", "#959da5"},   {"symbol-property", 'P', "#22863a", "#85e89d"},
    {"symbol-ruler", 'R', "#586069", "#959da5"},       {"symbol-snippet", 'S', "#586069", "#959da5"},
    {"symbol-string", 'T', "#032f62", "#9ecbff"},      {"symbol-structure", 'S', "#6f42c1", "#b392f0"},
    {"symbol-variable", 'V', "#005cc5", "#79b8ff"},
}};

// Each row pairs the id used in the image service with the IDE's name for the picture. Two ids may
// share one picture, as "PascalFile" and ".pas" do. An id that starts with a dot is found in the
// collection before TImageService asks for a file icon, so these rows take precedence over the
// system's icons.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kKnownIdeImages = {{
    {"ProjectGroup", "ProjectManagerTree\\ProjectGroup"},
    {"Folder", "ProjectManagerTree\\Folder"},
    {"FolderExpanded", "ProjectManagerTree\\FolderOpened"},
    {"Project", "ProjectManagerTree\\Application"},
    {"Package", "ProjectManagerTree\\PackageProject"},
    {"PackageDesigntime", "ProjectManagerTree\\DesignPackage"},
    {"PackageDesigntimeInstalled", "ProjectManagerTree\\DesignPackageInst"},
    {"Component", "Components\\Component"},
    {"FormComponent", "Components\\Form"},
    {"PascalFile", "ProjectFileTypes\\UnitDelphi"},
    {".pas", "ProjectFileTypes\\UnitDelphi"},
    {"ModuleWithForm", "ProjectFileTypes\\FormGroup"},
    {"Form", "ProjectFileTypes\\FormDFM"},
    {".rc", "ProjectFileTypes\\UnitCBuilder"},
    {".ridl", "ProjectFileTypes\\TypeLibrary"},
    {".html", "ProjectFileTypes\\HTMLPage"},
    {".cpp", "ProjectFileTypes\\UnitCBuilder"},
    {".h", "ProjectFileTypes\\UnitCBuilderHeader"},
}};

pide::TImage known_symbol_svg(char letter, std::string_view fill) {
  const std::string text = letter == '#' ? "#" : std::string(1, letter);
  // The fill and the letter go into the markup unescaped, so a letter such as < or & in the table
  // would break the SVG.
  return {fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
      "<rect x=\"1\" y=\"1\" width=\"14\" height=\"14\" rx=\"3\" fill=\"{}\"/>"
      "<text x=\"8\" y=\"12\" font-family=\"sans-serif\" font-size=\"10\" font-weight=\"bold\" "
      "text-anchor=\"middle\" fill=\"#ffffff\">{}</text></svg>",
      fill, text)};
}

pide::TImage known_chevron_svg(bool expanded, bool light) {
  // Expanded runs from (3,6) through (8,11) to (13,6) and points down; collapsed runs from (6,3)
  // through (11,8) to (6,13) and points right.
  const char* path = expanded ? "M3 6l5 5 5-5" : "M6 3l5 5-5 5";
  return {fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
      "<path d=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"1.5\"/></svg>",
      path, light ? "#424242" : "#c5c5c5")};
}

}  // namespace

TCodeKnownImages::TCodeKnownImages() {
  // Every row gets a picture in both lists, even one whose id is empty, because InitializeIcons
  // uses the row number as the image index.
  for (const auto& icon : kKnownSymbolIcons) {
    SymbolIconsLight.Images.push_back(known_symbol_svg(icon.letter, icon.light));
    SymbolIconsDark.Images.push_back(known_symbol_svg(icon.letter, icon.dark));
  }
  // False comes first, which puts the collapsed chevron at index 0 and the expanded one at index
  // 1, the numbers InitializeIcons passes.
  for (bool expanded : {false, true}) {
    CommonIconsLight.Images.push_back(known_chevron_svg(expanded, true));
    CommonIconsDark.Images.push_back(known_chevron_svg(expanded, false));
  }
}

void TCodeKnownImages::InitializeIcons(IImageService& service, pide::IIdeServices& ide, bool light_theme) const {
  // These pictures come from the IDE and don't depend on light_theme.
  RegisterIdeImages(service, ide);
  const TImageList& common = light_theme ? CommonIconsLight : CommonIconsDark;
  service.RegisterIcon("Collapsed", common, 0);
  service.RegisterIcon("Expanded", common, 1);
  const TImageList& symbols = light_theme ? SymbolIconsLight : SymbolIconsDark;
  for (size_t i = 0; i < kKnownSymbolIcons.size(); ++i) {
    // A row with an empty id is passed over here but still counts in i, so the rows after it keep
    // their own pictures.
    if (!kKnownSymbolIcons[i].id.empty()) {
      service.RegisterIcon(std::string(kKnownSymbolIcons[i].id), symbols, static_cast<int>(i));
    }
  }
}

void RegisterIdeImages(IImageService& service, pide::IIdeServices& ide) {
  for (const auto& [id, image_name] : kKnownIdeImages) {
    // An image the IDE doesn't supply is skipped, so its id stays unregistered; for an id like
    // ".pas" TImageService can then still fall back to the file icon.
    if (auto image = ide.IdeImage(image_name)) service.RegisterIcon(std::string(id), *image);
  }
}

// The ids must match the spelling in kKnownSymbolIcons, apart from ASCII case, or the lookup in
// the service finds nothing. Related kinds share an icon: constructors and functions use the
// method's, modules the namespace's.
std::string GetSymbolKindIconId(jsonrpc::TSymbolKind kind) {
  using enum jsonrpc::TSymbolKind;
  switch (kind) {
    case skModule:
    case skNamespace: return "symbol-namespace";
    case skClass: return "symbol-class";
    case skMethod:
    case skConstructor:
    case skFunction: return "symbol-method";
    case skProperty: return "symbol-property";
    case skField:
    case skVariable: return "symbol-field";
    case skEnum: return "symbol-enum";
    case skInterface: return "symbol-interface";
    case skConstant: return "symbol-constant";
    case skEnumMember: return "symbol-enum-member";
    case skStruct: return "symbol-structure";
    case skEvent: return "symbol-event";
    case skOperator: return "symbol-operator";
    // Kinds without a case get an empty id, which InitializeIcons registers no picture for, so a
    // caller has to expect a symbol without an icon.
    default: return {};
  }
}

}  // namespace extension::tessel
