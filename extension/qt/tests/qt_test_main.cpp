// Runs every registered test class in one process, in name order.
#include <dlfcn.h>

#include <QApplication>
#include <QTest>

#include <cstring>
#include <map>
#include <string>

#include "extension/qt/tests/qt_test_registry.h"

namespace extension::qt::testing {
namespace {
std::map<std::string, QtTestFactory>& qt_test_classes() {
  static std::map<std::string, QtTestFactory> classes;
  return classes;
}
}  // namespace

int RegisterQtTest(const char* name, QtTestFactory factory) {
  qt_test_classes().emplace(name, std::move(factory));
  return 0;
}

}  // namespace extension::qt::testing

// LUMENAR_QT_TEST=Name runs one class only (QtTest's own arguments still
// choose functions within it).
int main(int argc, char** argv) {
#if defined(LUMENAR_GL_DRIVER)
  // The display's GL driver is loaded and unloaded by the engine; kept
  // loaded, what it holds at exit stays reachable instead of leaking from
  // a module that is gone.
  dlopen(LUMENAR_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const char* only = std::getenv("LUMENAR_QT_TEST");
  int failures = 0;
  for (auto& [name, factory] : extension::qt::testing::qt_test_classes()) {
    if (only && *only && name != only) continue;
    auto test = factory();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
