// The base-protocol frame reader fed one byte per read: the input goes
// through a packet socket a writer thread fills byte by byte, so that every
// read() returns a single byte. Frames are read until the end or an error.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fuzz/fuzz_input.h"
#include "korvex/server/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) __builtin_trap();
  std::thread writer([&] {
    for (size_t i = 0; i < size; ++i)
      if (send(fds[1], data + i, 1, MSG_NOSIGNAL) != 1) break;
    close(fds[1]);
  });
  {
    korvex::server::FrameReader reader(fds[0]);
    std::string body;
    for (;;) {
      auto r = reader.read_frame(body);
      if (!r || !*r) break;
    }
  }
  close(fds[0]);
  writer.join();
  return 0;
}
