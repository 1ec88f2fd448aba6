#pragma once
// A toolchain's environment: the user's environment.proj, then what the
// installation's rsvars.bat sets, then the installation's registry
// overrides (later sources win).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvex/env/environment_map.h"
#include "korvex/env/installation.h"
#include "support/error/error.h"

namespace korvex::env {

// The environment of an installation, or the first failure (no partial map):
// "BDSVersion is required.", "Delphi 2007 or higher is supported.", the
// APPDATA error, the "RootDir" registry error, the process error, "Failed to
// execute the cmd. " with the command line, "Failed to convert the output
// to UTF-8.", the "Environment Variables" registry error. An unreadable
// environment.proj is only a warning. Runs the batch file on every call.
support::Result<EnvironmentMap> load_environment(const InstallationKey& key);

// The string values of the installation's "Environment Variables" sub-key
// as (name, value) pairs in registry order; other values are passed over.
reg::RegResult<std::vector<std::pair<std::string, std::string>>> read_environment_overrides(
    const InstallationKey& key);

// Values longer than kMaxVariableChars characters are left out with a
// warning naming the variable, in every source below and in the overrides
// once expanded.
//
// The variables of an environment.proj text: the trimmed text of every
// element other than Project and ProjectGroup, under the element's name
// (references resolved, so A&amp;B is A&B). Fails with
// "Failed to parse the environment.proj. " and the reader's error.
support::Result<EnvironmentMap> read_environment_proj(std::string_view xml);

// NAME=VALUE lines as "set" prints them (CR before LF dropped; a line
// without "=" passed over; the name may be empty).
EnvironmentMap parse_set_output(std::string_view output);

}  // namespace korvex::env
