#include "lumenar/cli/event_sink.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "support/log/log.h"

namespace lumenar::cli {

namespace {

constexpr std::string_view kCausedBy = "\n\nCaused by:\n";

// What errors of one kind share: their causes (the message above them names
// the file or page), or the whole text when there are none.
std::string_view error_kind(std::string_view text) {
  const size_t at = text.find(kCausedBy);
  return at == std::string_view::npos ? text : text.substr(at + kCausedBy.size());
}

}  // namespace

bool ChannelEventSink::pass(const docgen::BuildEvent& event) {
  if (support::log::enabled(kReporterTarget, support::log::Level::Info)) {
    // Plain text: the record may go to a file, which never holds colours.
    const docgen::EventText text = event.fmt(false);
    support::log::info(kReporterTarget, "{}{} {}", dry_run_ && event.is_output_action() ? "(dry-run) " : "",
                       docgen::event_level_label(text), text.message());
  }
  if (const auto* error = std::get_if<docgen::event::Error>(&event.data)) {
    errors_->fetch_add(1, std::memory_order_relaxed);
    const std::string_view kind = error_kind(error->text);
    std::lock_guard lock(fold_->mutex);
    for (ErrorKind& k : fold_->kinds) {
      if (k.cause != kind) continue;
      ++k.more;
      return false;
    }
    fold_->kinds.push_back(ErrorKind{std::string(kind), 0});
  }
  return !quiet_ || event.is_diagnostic();
}

void ChannelEventSink::close() {
  std::vector<ErrorKind> kinds;
  {
    std::lock_guard lock(fold_->mutex);
    kinds.swap(fold_->kinds);
  }
  for (const ErrorKind& k : kinds) {
    if (k.more == 0) continue;
    // The first line of the causes, without the report's indent.
    std::string_view cause = std::string_view(k.cause).substr(0, k.cause.find('\n'));
    cause.remove_prefix(std::min(cause.find_first_not_of(' '), cause.size()));
    const std::string text = fmt::format("{} more {} of the same kind as the one above ({})", k.more,
                                         k.more == 1 ? "error" : "errors", cause);
    sender_.send(docgen::BuildEvent{docgen::event::Error{text}});
  }
  sender_.reset();
}

void ChannelEventSink::report(const docgen::BuildEvent& event) {
  if (pass(event)) sender_.send(event);
}

void ChannelEventSink::emit(docgen::BuildEvent event) {
  if (pass(event)) sender_.send(std::move(event));
}

}  // namespace lumenar::cli
