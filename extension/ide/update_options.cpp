#include "extension/ide/update_options.h"

#include "extension/base/exceptions.h"

namespace extension::ide {

namespace {
// Fixed names and plain values: a refusal is a fault of this code.
void update_options_check(const support::Status& status) {
  if (!status.ok()) throw base::EAssertionFailed(status.error().message());
}
}  // namespace

void TUpdateOptions::LoadFromIni(const support::ini::IniFile& ini) {
  AutoCheck = ini.read_bool("Update", "AutoCheck", true);
  AutoDownload = ini.read_bool("Update", "AutoDownload", true);
}

void TUpdateOptions::SaveToIni(support::ini::IniFile& ini) const {
  update_options_check(ini.write_bool("Update", "AutoCheck", AutoCheck));
  update_options_check(ini.write_bool("Update", "AutoDownload", AutoDownload));
}

}  // namespace extension::ide
