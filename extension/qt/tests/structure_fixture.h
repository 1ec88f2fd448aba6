// What the structure-tree window tests share: an IDE with a project group,
// a counting documentation provider and the image service with the
// extension's icons (the IDE's own pictures as small coloured squares).
#pragma once

#include <QApplication>
#include <QScreen>
#include <QString>
#include <QTest>

#include <memory>
#include <string>

#include "extension/base/main_thread.h"
#include "extension/ide/structure_tree_data_provider.h"
#include "extension/ide/tests/counting_doc_provider.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/tessel/imaging.h"
#include "extension/tessel/known_images.h"
#include "platform/ide/fake_ide.h"
#include "platform/ide/ui.h"

namespace extension::qt::testing {

// Builds one IDE state for the structure tests: pictures, a project group with an application and
// a package, and ready answers for the documentation provider. The fixture's constructor puts the
// pictures into the fake IDE before the image service is made and initialised from it, then adds
// the projects and the answers; NewProvider lays a tree provider over the result. Each picture is
// a single flat colour, so a test can tell an icon from one pixel in its middle.
inline platform::ide::TImage structure_square(const char* fill) {
  return {std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                      "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"") +
          fill + "\"/></svg>"};
}

struct StructureFixture {
  platform::ide::FakeIde ide;
  std::shared_ptr<ide::testing::CountingDocProvider> docs = std::make_shared<ide::testing::CountingDocProvider>();
  std::shared_ptr<tessel::IImageService> images;
  std::shared_ptr<tessel::IImageListProvider> list;
  platform::ide::TCustomForm form;
  std::shared_ptr<platform::ide::FakeProject> app;
  std::shared_ptr<platform::ide::FakeProject> lib;

  StructureFixture() {
    ide.ide_images["ProjectManagerTree\\ProjectGroup"] = structure_square("#808000");
    ide.ide_images["ProjectManagerTree\\Application"] = structure_square("#ff0000");
    ide.ide_images["ProjectManagerTree\\PackageProject"] = structure_square("#00a000");
    ide.ide_images["ProjectManagerTree\\DesignPackage"] = structure_square("#008080");
    ide.ide_images["ProjectManagerTree\\DesignPackageInst"] = structure_square("#004080");
    ide.ide_images["ProjectFileTypes\\FormGroup"] = structure_square("#ff00ff");
    ide.file_icons[".pas"] = structure_square("#0000ff");
    images = tessel::CreateImageService(ide);
    tessel::TCodeKnownImages().InitializeIcons(*images, ide, true);
    list = images->GetImageListProvider(form);

    ide.OpenProjectGroup("C:\\src\\Group.groupproj");
    app = ide.AddProject("C:\\src\\App\\App.dproj", "C:\\src\\App\\App.dpr", "program App;");
    app->target_name = "C:\\out\\App.exe";
    // The second field is the form name: Main, with one, gets the form picture, and Shapes,
    // without, the .pas one. Shapes stands first here, yet the tree shows Main first, which lets a
    // test see the sorting.
    app->modules = {{"C:\\src\\App\\Shapes.pas", ""}, {"C:\\src\\App\\Main.pas", "MainForm"}};
    lib = ide.AddProject("C:\\src\\Lib\\Lib.dproj");
    lib->project_type = "Package";
    lib->options["RuntimeOnly"] = "True";
    lib->target_name = "C:\\bpl\\Lib290.bpl";
    lib->modules = {{"C:\\src\\Lib\\Tools.pas", ""}};
    ide.SetActiveProject(app);

    using K = jsonrpc::TSymbolKind;
    using D = ide::testing::CountingDocProvider;
    // The caption joins name and detail: Move and (DX: Integer) show as Move(DX: Integer).
    auto move = D::Node("Move", K::skMethod, "Shapes.TShape.Move");
    move.Detail = "(DX: Integer)";
    move.IsOverload = true;
    // Keyed by file URI, the form in which a unit's structure is asked for. Main.pas has no entry,
    // so its answer is empty and its row loses the expander after the first load.
    docs->structures[jsonrpc::FilePathToUri("C:\\src\\App\\Shapes.pas")] = {
        D::Node("TShape", K::skClass, "Shapes.TShape",
                {D::Node("Draw", K::skMethod, "Shapes.TShape.Draw"), move,
                 D::Node("Name", K::skProperty, "Shapes.TShape.Name")}),
        D::Node("Area", K::skFunction, "Shapes.Area")};
  }

  // Every provider made here shares docs, so requests from several views add up in one count.
  std::shared_ptr<ide::TStructureTreeDataProvider> NewProvider() {
    return std::make_shared<ide::TStructureTreeDataProvider>(ide, docs);
  }
};

// The screen into the build folder, for review.
inline void structure_screenshot(const QString& name) {
  const QString out = qEnvironmentVariable("LUMENAR_SCREENSHOT_DIR");
  if (out.isEmpty()) return;
  QTest::qWait(300);
  QApplication::primaryScreen()->grabWindow(0).save(out + "/" + name + ".png");
}

}  // namespace extension::qt::testing
