// The Documentation Lens end to end: from the moment the caret's rest has
// been waited for (the debounce, on the fake IDE's manual clock) until the
// lens's page for the new routine is complete in the web engine, with the
// real `lumenar server`. Run under a display (xvfb-run); prints the median
// and the 90th percentile.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/doceditor/lens_controller.h"
#include "extension/doceditor/tests/doceditor_fakes.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/testing/test_servers.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/lumenar_client.h"
#include "extension/qt/doc_forms.h"
#include "extension/tessel/active_editor_provider.h"
#include "extension/tessel/utils.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"

namespace lens_latency_bench {

using namespace extension;
using namespace std::chrono_literals;

// The rounds walk through these routines by remainder, so two rounds in a row ask for different
// topics and the page left by the last round cannot end the next wait.
constexpr int kRoutines = 24;

// Every routine appears twice, as a documented declaration in the interface and as a body in the
// implementation. Only the second header is followed directly by `begin`, and the caret placement
// in Run depends on that difference.
std::string BenchUnit() {
  std::string text = "unit Shapes;\r\n\r\ninterface\r\n\r\n";
  for (int i = 0; i < kRoutines; ++i) {
    text += "/// <summary>Routine " + std::to_string(i) + " does its work.</summary>\r\n";
    text += "/// <param name=\"X\">The value.</param>\r\nprocedure R" + std::to_string(i) + "(X: Integer);\r\n";
  }
  text += "\r\nimplementation\r\n\r\n";
  for (int i = 0; i < kRoutines; ++i) {
    text += "procedure R" + std::to_string(i) + "(X: Integer);\r\nbegin\r\n  X := X + 1;\r\nend;\r\n\r\n";
  }
  return text + "end.\r\n";
}

// The line is counted from one: the newlines before the first match, plus one. The needle must
// occur in the text, since its position is used unchecked.
int BenchLineOf(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  base::TMainThreadRegistration main_thread;
  QTimer pump;
  // A Qt timer fires only while events are processed, so the synchronised calls get their turns
  // from the processEvents loop of each round.
  QObject::connect(&pump, &QTimer::timeout, [] { base::CheckSynchronize(); });
  pump.start(1);

  platform::fs::TempDir dir("lumenar-lens-bench");
  const std::string app_dir = dir / "App";
  std::filesystem::create_directories(app_dir);
  const std::string unit = app_dir + "/Shapes.pas";
  const std::string text = BenchUnit();
  // The temporary stream closes at the end of the statement, so the unit is complete on disk
  // before the server is started.
  std::ofstream(unit, std::ios::binary) << text;
  const std::string program = "program App;\r\n\r\nuses\r\n  Shapes in 'Shapes.pas';\r\n\r\nbegin\r\nend.\r\n";
  std::ofstream(app_dir + "/App.dpr", std::ios::binary) << program;
  std::ofstream(app_dir + "/App.dproj", std::ios::binary)
      << "<Project><PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup></Project>\r\n";

  platform::ide::FakeIde ide;
  platform::fs::LinuxFileSystem disk;
  ide.OpenProjectGroup(dir / "Group.groupproj");
  ide.AddProject(app_dir + "/App.dproj", app_dir + "/App.dpr", program);
  // The buffer opens with the same text as the file on disk, so line numbers worked out from
  // `text` hold for both.
  auto buffer = ide.OpenFile(unit, text);
  jsonrpc::TTestServerFactory factory;
  lsp::TLumenarClient client(std::make_shared<lsp::TLanguageServerLauncher>(&factory),
                             lsp::TServerCommandLine{LUMENAR_EXE, {"server"}}, jsonrpc::TCommandOptions{}, ide, disk,
                             [](std::exception_ptr) { std::fprintf(stderr, "client failure\n"); });
  client.Start();
  const auto group = lsp::TLumenarClient::CreateProjectGroupInfo(tessel::GetProjectGroup(ide), disk);
  // Waits for the sending of the project group to finish before the lens is set up and the rounds
  // begin.
  lsp::SendDidOpenProjectGroup(client.LanguageClient()->Connection(), group,
                               jsonrpc::TProjectIdentifier{group.Projects[0].Uri})
      ->Wait();
  auto provider = std::make_shared<lsp::TDocProvider>(&client);

  QMainWindow window;
  window.resize(1000, 640);
  window.setCentralWidget(new QWidget);
  // The window owns the lens as its Qt parent, hence the plain pointer. Being declared after the
  // IDE, the window and the lens in it are destroyed before it.
  auto* lens = new qt::TfrmDocumentationViewHost(ide, std::make_unique<doceditor::testing::FakeHistory>(),
                                                 (dir / "data") + "/", &window);
  window.addDockWidget(Qt::RightDockWidgetArea, lens);
  lens->GetPresenter().SetDocProvider(provider);
  lens->GetPresenter().DesignOnNextReload = false;
  window.show();
  auto editor_provider = std::make_shared<tessel::TActiveEditorProvider>(ide);
  doceditor::TDocLensController controller(ide, lens->GetPresenter(), provider, editor_provider);
  controller.SetEnabled(true);

  auto& presenter = lens->GetPresenter();
  std::vector<double> samples;
  // Three rounds go to warm-up, which leaves 40 samples. Rounds 24 to 42 return to routines 0 to
  // 18, so they ask for topics already shown once.
  const int rounds = 43;
  for (int round = 0; round < rounds; ++round) {
    const int routine = round % kRoutines;
    const std::string id = "Shapes.R" + std::to_string(routine);
    const int line = BenchLineOf(text, "procedure R" + std::to_string(routine) + "(X: Integer);\r\nbegin") + 2;
    buffer->View(0)->MoveCaret(line, 3);
    // The debounce passes on the manual clock: the request starts now.
    QElapsedTimer timer;
    // Started before the clock moves, so that work done inside AdvanceTime itself is counted too.
    timer.start();
    ide.AdvanceTime(100ms);
    bool done = false;
    // The limit is real time, unlike the fake IDE's clock. A round that reaches it ends the whole
    // run with status 1 and prints no figures.
    while (timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      const auto& element = presenter.GetActiveElement();
      // Both tests are needed: readiness alone could still describe the previous round's page, and
      // the new element alone does not say that its page is complete.
      if (element && element->ElementId == id && presenter.IsDocumentReady()) {
        done = true;
        break;
      }
    }
    if (!done) {
      std::fprintf(stderr, "round %d: no page for %s within 10 s\n", round, id.c_str());
      return 1;
    }
    if (round >= 3) samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  // Takes the sample at the truncated rank without interpolating. With 40 samples the median is
  // index 19 (from 19.5) and the 90th percentile index 35 (from 35.1), so the samples must be
  // sorted first.
  const auto at = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
  std::printf("lens_latency: caret rest to page complete, %zu samples: median %.1f ms, p90 %.1f ms, min %.1f ms, "
              "max %.1f ms\n",
              samples.size(), at(0.5), at(0.9), samples.front(), samples.back());
  return 0;
}

}  // namespace lens_latency_bench

int main(int argc, char** argv) { return lens_latency_bench::Run(argc, argv); }
