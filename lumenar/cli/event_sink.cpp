#include "lumenar/cli/event_sink.h"

#include "support/log/log.h"

namespace lumenar::cli {

bool ChannelEventSink::pass(const docgen::BuildEvent& event) const {
  if (support::log::enabled(kReporterTarget, support::log::Level::Info)) {
    // Plain text: the record may go to a file, which never holds colours.
    const docgen::EventText text = event.fmt(false);
    support::log::info(kReporterTarget, "{}{} {}", dry_run_ && event.is_output_action() ? "(dry-run) " : "",
                       docgen::event_level_label(text), text.message());
  }
  if (std::holds_alternative<docgen::event::Error>(event.data)) errors_->fetch_add(1, std::memory_order_relaxed);
  return !quiet_ || event.is_diagnostic();
}

void ChannelEventSink::report(const docgen::BuildEvent& event) {
  if (pass(event)) sender_.send(event);
}

void ChannelEventSink::emit(docgen::BuildEvent event) {
  if (pass(event)) sender_.send(std::move(event));
}

}  // namespace lumenar::cli
