/*
 * Tests the theming service, the lookup of the current style and the icon handling against a fake
 * IDE. The theming service registers a notifier with the IDE, themes forms when they are
 * registered and again on a theme change, and then tells its subscribers. The image tests fill one
 * picture collection from IDE images, built-in icons and shell file icons, and read it back by
 * index or through a per-form image list. The fake's counters and lists show which calls reached
 * the IDE, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "extension/jsonrpc/protocol_types.h"
#include "extension/tessel/known_images.h"
#include "extension/tessel/theming.h"
#include "platform/ide/fake_ide.h"

namespace theming_test {

using namespace extension::tessel;
namespace pide = platform::ide;

// The sums noted beside the cases weigh the channels: a grey counts 8 times its value, so 128
// gives 1024 and 127 gives 1016. Green alone counts 4 (255 gives 1020) and blue 1 (4 more gives
// 1024), which leaves 3 for red. A sum of 1024 is light, 1020 is not.
TEST(Theming, LightTestWeighsTheWindowColour) {
  struct Case {
    pide::TStyleServices style;
    bool light;
  };
  const pide::TRgb white{255, 255, 255}, grey128{128, 128, 128}, grey127{127, 127, 127}, black{0, 0, 0};
  const Case cases[] = {
      {{true, white, black}, true},     // 2040
      {{true, grey128, black}, true},   // 1024
      {{true, grey127, white}, false},  // 1016
      {{true, black, white}, false},
      {{false, black, grey128}, true},  // a disabled style takes the system colour
      {{false, white, grey127}, false},
      {{true, {0, 255, 0}, black}, false},   // 1020
      {{true, {0, 255, 4}, black}, true},    // 1024
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLightStyle(c.style), c.light) << int(c.style.WindowColor.R) << "," << int(c.style.WindowColor.G);
  }
}

// A form that themes itself: the service calls ApplyTheme on it instead of handing it to the IDE,
// so its counter rises while the IDE's list never shows it.
class ThemedForm final : public pide::TCustomForm, public IThemedForm {
 public:
  void ApplyTheme(IThemingService&) override { ++themed; }
  int themed = 0;
};

// Compares bare addresses and never dereferences them, so a form that is already destroyed can
// still be counted.
int theming_count(const std::vector<extension::base::TComponent*>& list, const void* form) {
  return static_cast<int>(std::count(list.begin(), list.end(), form));
}

TEST(Theming, FormsAndHandlersFollowTheIde) {
  pide::FakeIde ide;
  auto service = CreateThemingService(ide);
  EXPECT_EQ(ide.ThemingNotifierCount(), 1);
  EXPECT_TRUE(service->GetIsThemingEnabled());
  EXPECT_EQ(service->GetActiveThemeName(), "Light");
  EXPECT_TRUE(service->GetIsLightTheme());

  pide::TCustomForm plain;
  auto freed = std::make_unique<pide::TCustomForm>();
  ThemedForm themed;
  service->RegisterForm(plain);
  // A repeated registration must not theme the form again, hence the count of 1 below.
  service->RegisterForm(plain);
  service->RegisterForm(*freed);
  service->RegisterForm(themed);
  EXPECT_EQ(theming_count(ide.themed_components, &plain), 1);
  EXPECT_EQ(themed.themed, 1);
  EXPECT_EQ(theming_count(ide.themed_components, &themed), 0);
  // plain and freed are both TCustomForm, so the entries are not merged by class.
  EXPECT_EQ(ide.themed_form_classes.size(), 3u);

  std::vector<std::string> calls;
  // Declared before the first handler because that handler captures it by reference; it must be
  // assigned before a theme change fires, or the handler would call Dispose on an empty pointer.
  IDisposablePtr second;
  auto first = service->OnChanged([&](void* sender) {
    EXPECT_EQ(sender, static_cast<void*>(static_cast<TThemingService*>(service.get())));
    calls.push_back("first");
    second->Dispose();  // ends the later subscription before its turn
  });
  second = service->OnChanged([&](void*) { calls.push_back("second"); });
  const void* freed_address = freed.get();
  // Destroys a form that is still registered. The theme change that follows must skip it, so its
  // count stays at 1 while plain goes to 2.
  freed.reset();

  ide.ChangeTheme("Dark", {32, 32, 32});
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  EXPECT_EQ(theming_count(ide.themed_components, &plain), 2);
  EXPECT_EQ(theming_count(ide.themed_components, freed_address), 1);
  EXPECT_EQ(themed.themed, 2);
  EXPECT_FALSE(service->GetIsLightTheme());
  EXPECT_EQ(service->GetActiveThemeName(), "Dark");

  first->Dispose();
  ide.ChangeTheme("Light", {255, 255, 255});
  EXPECT_EQ(calls.size(), 1u);
  // Forms keep following the theme after both subscriptions have ended, as the two do not depend
  // on each other.
  EXPECT_EQ(theming_count(ide.themed_components, &plain), 3);

  service.reset();
  EXPECT_EQ(ide.ThemingNotifierCount(), 0);
}

TEST(Theming, WithoutIdeThemingNothingFails) {
  pide::FakeIde ide;
  ide.offers.theming = false;
  // The style is disabled, so the system colour decides: grey 20 weighs 8 * 20 = 160, well below
  // 1024, and the theme counts as dark.
  ide.system_style = {false, {0, 0, 0}, {20, 20, 20}};
  auto service = CreateThemingService(ide);
  EXPECT_FALSE(service->GetIsThemingEnabled());
  EXPECT_EQ(service->GetActiveThemeName(), "");
  EXPECT_FALSE(service->GetIsLightTheme());
  pide::TCustomForm form;
  service->RegisterForm(form);
  service->ApplyTheme(form);
  EXPECT_TRUE(ide.themed_components.empty());
  EXPECT_EQ(StyleServicesForControl(ide), ide.system_style);

  // The style is looked up afresh on each call, and the theme's own style needs both conditions:
  // the IDE offers theming and has it enabled.
  ide.offers.theming = true;
  ide.theming_enabled = false;
  EXPECT_EQ(StyleServicesForControl(ide), ide.system_style);
  ide.theming_enabled = true;
  EXPECT_EQ(StyleServicesForControl(ide), ide.theme_style);
}

TEST(Images, CollectionIdeImagesAndFileIcons) {
  pide::FakeIde ide;
  ide.ide_images["ProjectFileTypes\\UnitDelphi"] = {"unit-picture"};
  ide.ide_images["ProjectManagerTree\\ProjectGroup"] = {"group-picture"};
  ide.file_icons[".xyz"] = {"xyz-picture"};
  auto service = std::make_shared<TImageService>(ide);
  TCodeKnownImages known;
  known.InitializeIcons(*service, ide, true);

  EXPECT_TRUE(service->ContainsIcon("PascalFile"));
  // Ids are found regardless of case.
  EXPECT_TRUE(service->ContainsIcon("projectgroup"));
  EXPECT_FALSE(service->ContainsIcon("Folder"));  // the IDE has no such image
  EXPECT_TRUE(service->ContainsIcon("Collapsed"));
  EXPECT_TRUE(service->ContainsIcon("symbol-variable"));
  EXPECT_EQ(service->Collection().Count(), 3 + 2 + 24);  // ".pas" and "PascalFile" share a picture

  // ".pas" is an IDE image: the shell is not asked.
  const TImageIndex pas = service->GetImageIndex(".pas");
  EXPECT_EQ(service->Collection().Image(pas).Bytes, "unit-picture");
  EXPECT_EQ(ide.file_icon_requests, 0);
  // Another extension asks the shell once, then is found.
  const TImageIndex xyz = service->GetImageIndex(".xyz");
  ASSERT_NE(xyz, -1);
  EXPECT_EQ(service->GetImageIndex(".XYZ"), xyz);
  EXPECT_EQ(ide.file_icon_requests, 1);
  EXPECT_EQ(service->GetImageIndex(".none"), -1);
  EXPECT_EQ(service->GetImageIndex("NoSuchIcon"), -1);
  // The second request came from ".none". "NoSuchIcon" has no leading dot, so it is no file
  // extension and never reaches the shell.
  EXPECT_EQ(ide.file_icon_requests, 2);

  // Registering a known id again replaces its picture in place.
  const TImageIndex collapsed = service->GetImageIndex("Collapsed");
  service->RegisterIcon("Collapsed", pide::TImage{"new"});
  // The index must stay the same, because callers may still hold the one they were given.
  EXPECT_EQ(service->GetImageIndex("Collapsed"), collapsed);
  EXPECT_EQ(service->Collection().Image(collapsed).Bytes, "new");
  EXPECT_NE(known.SymbolIconsLight.Images[2], known.SymbolIconsDark.Images[2]);

  pide::TCustomForm form;
  form.PixelsPerInch = 144;
  auto provider = service->GetImageListProvider(form);
  // 144 pixels per inch is 1.5 times 96, so a width of 24 corresponds to 16 at 96.
  EXPECT_EQ(provider->GetImageList().Width, 24);
  EXPECT_EQ(provider->GetImageIndex("Expanded"), 0);
  EXPECT_EQ(provider->GetImageIndex("symbol-class"), 1);
  EXPECT_EQ(provider->GetImageIndex("expanded"), 0);
  EXPECT_EQ(provider->GetImageIndex("missing"), -1);
  // The provider's list takes an icon when it is first asked for, numbered in that order. Asking
  // again in another case reuses entry 0, and an unknown id adds nothing.
  EXPECT_EQ(provider->GetImageList().Entries.size(), 2u);
  EXPECT_EQ(provider->OnChanged([](void*) {}), EmptyDisposable());
}

// The numbers are symbol kinds of the Language Server Protocol. Several kinds share an icon, such
// as 6, 9 and 12, and a kind without one, in or out of the protocol's range, yields an empty id.
TEST(Images, SymbolKindIcons) {
  struct Case {
    int kind;
    const char* id;
  };
  const Case cases[] = {{2, "symbol-namespace"}, {3, "symbol-namespace"}, {5, "symbol-class"},
                        {6, "symbol-method"},    {9, "symbol-method"},    {12, "symbol-method"},
                        {7, "symbol-property"},  {8, "symbol-field"},     {13, "symbol-field"},
                        {10, "symbol-enum"},     {11, "symbol-interface"}, {14, "symbol-constant"},
                        {22, "symbol-enum-member"}, {23, "symbol-structure"}, {24, "symbol-event"},
                        {25, "symbol-operator"}, {0, ""}, {1, ""}, {4, ""}, {26, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetSymbolKindIconId(static_cast<extension::jsonrpc::TSymbolKind>(c.kind)), c.id) << c.kind;
  }
}

}  // namespace theming_test
