#pragma once
// The failure messages of the documentation generator and its renderers,
// one constructor per message. The "context" ones put their text over the
// failure that caused it (the system's error, a template or transform
// error). Paths are shown in their display form.

#include <string>
#include <string_view>

#include <fmt/core.h>

#include "support/error/error.h"

namespace lumenar::errors {

// "Failed to create directories {}."
support::Error create_dirs_error(std::string_view path, support::Error cause);
// "Failed to copy file from {} to {}."
support::Error copy_file_error(std::string_view from, std::string_view to, support::Error cause);
// "Failed to write to file {}."
support::Error write_file_error(std::string_view path, support::Error cause);
// "Failed to read file {}."
support::Error read_file_error(std::string_view path, support::Error cause);
// "Failed to remove file {}."
support::Error remove_file_error(std::string_view path, support::Error cause);
// "The output folder {} is in use by another build ({holder})": a second
// build into a folder another one is writing.
support::Error output_dir_in_use_error(std::string_view dir, std::string_view holder);
// "The output folder {dir} holds {file}, which the build reads; choose a
// folder that holds no source of the project" (and the same for an output
// file that is such a file): refused before anything is written.
support::Error output_dir_holds_input_error(std::string_view dir, std::string_view input);
support::Error output_file_is_input_error(std::string_view file);
// "Failed to render page '{uid}' to html." over the template's error. (The
// page context's debug text, many kilobytes, is for the log only.)
support::Error render_page_error(std::string_view uid, support::Error cause);
// "Failed to transform topic '{topic}' to html." over the transform's error
// (the topic's XML is for the log only).
support::Error transform_topic_error(std::string_view topic, support::Error cause);
// "Missing {kind} output in the manifest {path}", kind "HTML" or "CHM".
support::Error missing_output_error(std::string_view kind, std::string_view manifest_path);

// "File not found: {}": a Source of the project file that does not exist.
support::Error file_not_found_error(std::string_view path);

// A Source that is no Delphi project file: "The Source `{text}` {what}; {do}",
// where `what` says what it is and `todo` what to list instead.
support::Error source_not_a_project_error(std::string_view text, std::string_view what, std::string_view todo);

// Reading errors of the project file.
support::Error missing_compiler_version_error(std::string_view element);  // missing field `CompilerVersion`
support::Error missing_target_platform_error(std::string_view element);   // missing field `TargetPlatform`
support::Error missing_file_name_policy_error(std::string_view element);  // missing field `FileNamePolicy`
// An `Output` element holding text where its `Type` attribute should be.
support::Error output_text_content_error(std::string_view text);

// The failure of a cancelled build. As an error it has the kind Canceled, so
// that it is still recognised under outer messages (is_canceled).
struct CanceledError {
  static constexpr std::string_view message = "The operation was canceled";
  static constexpr std::string_view debug_text = "CanceledError";

  support::Error to_error() const;
  operator support::Error() const { return to_error(); }  // NOLINT: used as a failure value
};

bool is_canceled(const support::Error& error);

}  // namespace lumenar::errors

// "{}" gives the message, "{:?}" the debug text.
template <>
struct fmt::formatter<lumenar::errors::CanceledError> {
  bool debug = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    return it;
  }
  template <class Ctx>
  auto format(const lumenar::errors::CanceledError&, Ctx& ctx) const {
    const std::string_view s = debug ? lumenar::errors::CanceledError::debug_text : lumenar::errors::CanceledError::message;
    return fmt::format_to(ctx.out(), "{}", s);
  }
};
