#pragma once
// The sending side of a build's or check's event channel: the generator and
// its threads report through it; the main thread's Reporter draws what
// arrives.

#include <atomic>
#include <cstdint>
#include <memory>

#include "lumenar/docgen/build_event.h"
#include "lumenar/docgen/reporter.h"
#include "support/channel/channel.h"

namespace lumenar::cli {

using EventSender = support::channel::Sender<docgen::BuildEvent>;
using EventReceiver = support::channel::Receiver<docgen::BuildEvent>;

inline constexpr std::string_view kReporterTarget = "lumenar::cli::reporter";

class ChannelEventSink final : public docgen::Reporter {
 public:
  ChannelEventSink(EventSender sender, bool dry_run, bool quiet)
      : sender_(std::move(sender)), dry_run_(dry_run), quiet_(quiet) {}

  // Logs every event at info level ("{dry-run prefix}{label} {message}",
  // target lumenar::cli::reporter), then sends it unless quiet hides it. A
  // send after the receiver is gone drops the event. Safe from any thread.
  void report(const docgen::BuildEvent& event) override;
  void emit(docgen::BuildEvent event);

  // Gives up the sending side now, so the reporter's loop can end.
  void close() { sender_.reset(); }

  // The number of Error events reported so far (a page or file that failed
  // while the build went on), shared so it outlives the sink.
  std::shared_ptr<const std::atomic<uint64_t>> error_count() const { return errors_; }

 private:
  bool pass(const docgen::BuildEvent& event) const;

  EventSender sender_;
  bool dry_run_;
  bool quiet_;
  std::shared_ptr<std::atomic<uint64_t>> errors_ = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace lumenar::cli
