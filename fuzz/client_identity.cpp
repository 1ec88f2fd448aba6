// The files the update client identifies the machine by: the machine id
// file and the raw SMBIOS structure table (the first byte picks which).
#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "update/client_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    (void)update::hardware_id_from_smbios(rest);
    return 0;
  }
  static const platform::fs::TempDir dir("lumenar-fuzz-identity");
  const std::string path = dir / "machine-id";
  if (!platform::fs::write_file(path, fuzz::as_text(rest.data(), rest.size())).ok()) return 0;
  (void)update::read_machine_id(path);
  return 0;
}
