#pragma once
// The process environment as the program reads it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error/error.h"

namespace platform::process {

// The variable's value; fails with "environment variable not found" or
// "environment variable was not valid unicode" (not UTF-8).
support::Result<std::string> env_var(std::string_view name);

// The per-user roaming application-data folder: APPDATA when set, else the
// XDG configuration folder (XDG_CONFIG_HOME when absolute, else
// $HOME/.config). Fails as env_var does when none of them is usable.
support::Result<std::string> appdata_dir();

// The per-user local (non-roaming) application-data folder: LOCALAPPDATA
// when set, else the XDG data folder (XDG_DATA_HOME when absolute, else
// $HOME/.local/share). Fails as env_var does when none of them is usable.
support::Result<std::string> local_appdata_dir();

// This process's environment as "NAME=VALUE" entries, with each pair set in
// order: a pair replaces the inherited variable of exactly the same name
// (names are case-sensitive here), a later pair an earlier one, and a new
// name is added at the end.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace platform::process
