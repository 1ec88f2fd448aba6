/*
 * Builds the generator's errors in three ways. File system, page and topic failures take the
 * causing error by value and put a context message over it, so the cause stays in the report.
 * Failures the generator finds by itself become new errors, and those from reading the project
 * file use the shared decode messages. Cancellation is set apart by its error kind, not by its
 * text, so it can still be found after contexts were added.
 */
#include "lumenar/errors/generator_errors.h"

#include <fmt/format.h>

#include "support/error/decode_messages.h"
#include "support/utf8/utf8.h"

namespace lumenar::errors {

namespace {

// Makes a path fit for a message: bytes that are not valid UTF-8 are replaced, so "/out/\xFF.html"
// shows U+FFFD in place of the bad byte.
std::string display(std::string_view path) { return support::utf8::to_valid_lossy(path); }

}  // namespace

support::Error create_dirs_error(std::string_view path, support::Error cause) {
  // The cause is moved from, as the parameter is this function's own copy; a caller that still
  // needs its error passes a copy.
  return std::move(cause).context(fmt::format("Failed to create directories {}.", display(path)));
}

support::Error copy_file_error(std::string_view from, std::string_view to, support::Error cause) {
  return std::move(cause).context(fmt::format("Failed to copy file from {} to {}.", display(from), display(to)));
}

support::Error write_file_error(std::string_view path, support::Error cause) {
  return std::move(cause).context(fmt::format("Failed to write to file {}.", display(path)));
}

support::Error read_file_error(std::string_view path, support::Error cause) {
  return std::move(cause).context(fmt::format("Failed to read file {}.", display(path)));
}

support::Error remove_file_error(std::string_view path, support::Error cause) {
  return std::move(cause).context(fmt::format("Failed to remove file {}.", display(path)));
}

// The folder goes through display, but `holder` is inserted as it is, so the caller supplies
// readable text.
support::Error output_dir_in_use_error(std::string_view dir, std::string_view holder) {
  return support::Error(fmt::format("The output folder {} is in use by another build ({})", display(dir), holder));
}

support::Error output_file_in_use_error(std::string_view file, std::string_view holder) {
  return support::Error(fmt::format("The output file {} is in use by another build ({})", display(file), holder));
}

// Both arguments are paths, the folder first and then the input file found in it.
support::Error output_dir_holds_input_error(std::string_view dir, std::string_view input) {
  return support::Error(fmt::format(
      "The output folder {} holds {}, which the build reads; choose a folder that holds no file of the project",
      display(dir), display(input)));
}

support::Error output_file_is_input_error(std::string_view file) {
  return support::Error(fmt::format("The output file {} is a file the build reads; choose another file name",
                                    display(file)));
}

// The uid is an identifier, not a path, so it goes through cut_for_message instead of display.
support::Error render_page_error(std::string_view uid, support::Error cause) {
  return std::move(cause).context(
      fmt::format("Failed to render page '{}' to html.", support::utf8::cut_for_message(uid)));
}

support::Error transform_topic_error(std::string_view topic, support::Error cause) {
  return std::move(cause).context(
      fmt::format("Failed to transform topic '{}' to html.", support::utf8::cut_for_message(topic)));
}

support::Error file_not_found_error(std::string_view path) {
  return support::Error(fmt::format("File not found: {}", display(path)));
}

support::Error source_not_a_project_error(std::string_view text, std::string_view what, std::string_view todo) {
  return support::Error(fmt::format("The Source `{}` {}; {}", display(text), what, todo));
}

support::Error missing_output_error(std::string_view kind, std::string_view manifest_path) {
  return support::Error(fmt::format("Missing {} output in the manifest {}", kind, display(manifest_path)));
}

// The message names whatever `element` holds: "CompilerVersion" gives "missing field
// `CompilerVersion`". The next two work the same way and differ only in name.
support::Error missing_compiler_version_error(std::string_view element) {
  return support::Error(support::decode::missing_field(element));
}
support::Error missing_target_platform_error(std::string_view element) {
  return support::Error(support::decode::missing_field(element));
}
support::Error missing_file_name_policy_error(std::string_view element) {
  return support::Error(support::decode::missing_field(element));
}

// The text is quoted and escaped in the message, so a"b appears as "a\"b".
support::Error output_text_content_error(std::string_view text) {
  return support::Error(
      support::decode::invalid_type(support::decode::unexpected_string(text), "expecting map with tag in @Type"));
}

// The kind is what is_canceled looks for; without it the result would be an ordinary error with
// the same words.
support::Error CanceledError::to_error() const {
  return support::Error(std::string(message), support::ErrorKind::Canceled);
}

// Also true for a cancellation under outer contexts, and false for an error that merely has the
// same text.
bool is_canceled(const support::Error& error) { return error.has_kind(support::ErrorKind::Canceled); }

}  // namespace lumenar::errors
