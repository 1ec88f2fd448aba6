// Stands in for a toolchain's `lumenar`: writes what it was given (argv,
// cwd, environment, standard input) and its process id to
// "<own path>.record", then exits with RECORD_CHILD_EXIT or ends itself
// with the signal RECORD_CHILD_SIGNAL. With RECORD_CHILD_SLEEP set it first
// sleeps that many seconds (to be signalled meanwhile).
// Each item is written as its length, a line feed and its bytes.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

void item(std::string& out, const std::string& bytes) {
  out += std::to_string(bytes.size());
  out += '\n';
  out += bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0) return 120;
  self.resize(static_cast<size_t>(n));

  std::string out;
  item(out, std::to_string(argc));
  for (int i = 0; i < argc; ++i) item(out, argv[i]);
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 121;
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  item(out, cwd);
  size_t count = 0;
  for (char** e = environ; *e != nullptr; ++e) ++count;
  item(out, std::to_string(count));
  for (char** e = environ; *e != nullptr; ++e) item(out, *e);
  std::string input;
  char buf[4096];
  while ((n = ::read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<size_t>(n));
  item(out, input);
  item(out, std::to_string(::getpid()));

  // Complete or absent: written aside, then renamed.
  const std::string record = self + ".record";
  std::FILE* f = std::fopen((record + ".part").c_str(), "wb");
  if (f == nullptr) return 122;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  if (std::rename((record + ".part").c_str(), record.c_str()) != 0) return 123;

  std::fputs("child says hello\n", stdout);
  std::fflush(stdout);
  if (const char* seconds = std::getenv("RECORD_CHILD_SLEEP")) ::sleep(static_cast<unsigned>(std::atoi(seconds)));
  if (const char* sig = std::getenv("RECORD_CHILD_SIGNAL")) ::raise(std::atoi(sig));
  if (const char* code = std::getenv("RECORD_CHILD_EXIT")) return std::atoi(code);
  return 0;
}
