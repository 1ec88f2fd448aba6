// The update service's answer as the update check reads it: the JSON body,
// then for each offer its signed form, its signature text, the signature
// check, the update record and the release-notes page (Markdown). A parsed
// release must write its signed form the same way twice.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "update/update_check.h"
#include "update/update_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  support::Result<update::UpdateResponse> answer = update::parse_update_response(fuzz::as_text(data, size));
  if (!answer) return 0;
  static const std::array<std::uint8_t, 32> key{};
  for (const auto* offer : {&answer->minor_update, &answer->major_update}) {
    if (!*offer) continue;
    const std::string signed_form = update::serialize_release((*offer)->release);
    if (signed_form != update::serialize_release((*offer)->release)) __builtin_trap();
    if (auto signature = update::decode_update_signature((*offer)->signature))
      (void)update::verify_ed25519(key, signed_form, *signature);
    const korvex::server::UpdateInfo info = update::update_info_from_release((*offer)->release);
    (void)update::render_release_notes(info);
  }
  return 0;
}
