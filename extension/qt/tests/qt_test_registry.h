// The extension's window tests share one binary (the web engine starts
// once per process); each test class registers itself here.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace extension::qt::testing {

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;

// Returns a dummy value so a file-scope constant can register a class.
int RegisterQtTest(const char* name, QtTestFactory factory);

}  // namespace extension::qt::testing
