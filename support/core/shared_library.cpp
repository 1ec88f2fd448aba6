#include "support/core/shared_library.h"

#include <dlfcn.h>

namespace support {

SharedLibrary::SharedLibrary(const char* file) : file_(file) {
  // Local: the names it exports never take the place of the program's own.
  handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : file_ + ": cannot be opened";
  }
}

void* SharedLibrary::find(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* p = ::dlsym(handle_, name);
  if (p == nullptr && error_.empty()) error_ = std::string("missing ") + name + " in " + file_;
  return p;
}

}  // namespace support
