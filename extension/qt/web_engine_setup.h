#pragma once
// What a process that shows the extension's pages sets up before its
// application object exists, as the web engine requires: the IDE host
// program and the window tests' main alike.

namespace extension::qt {

// Shares the GL contexts with the engine; as root (where the engine refuses
// its sandbox and ends the process from inside its start) turns the sandbox
// off, saying so on stderr with `program` first. Before QApplication.
void PrepareWebEngine(const char* program);

}  // namespace extension::qt
