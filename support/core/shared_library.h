#pragma once
// A system library opened when the program first needs it rather than by
// the loader at every start: each library linked the usual way is mapped
// and relocated even by `lumenar --version`, together with all it links.

#include <string>

namespace support {

class SharedLibrary {
 public:
  // Opens `file` (a name the loader searches for, or a path), binding every
  // symbol now. Never closed: the libraries keep process-wide state.
  explicit SharedLibrary(const char* file);

  // Looks `name` up into `out`; null when it is missing. The first failure,
  // the opening's included, stays in error().
  template <class F>
  void bind(F& out, const char* name) {
    out = reinterpret_cast<F>(find(name));
  }

  bool ok() const { return error_.empty(); }
  // The loader's reason, which names the file, or "missing <name> in <file>".
  const std::string& error() const { return error_; }

 private:
  void* find(const char* name);

  std::string file_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace support
