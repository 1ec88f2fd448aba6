#pragma once
// The sending side of a build's or check's event channel: the generator and
// its threads report through it; the main thread's Reporter draws what
// arrives.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

  // Gives up the sending side now, so the reporter's loop can end; first
  // sends, for each kind of error shown that came again, one line saying
  // how many more there were.
  void close();

  // The number of Error events reported so far (a page or file that failed
  // while the build went on), shared so it outlives the sink. Errors of one
  // kind (the same causes: a full disk fails every file the same way) are
  // shown once; each is still counted and logged.
  std::shared_ptr<const std::atomic<uint64_t>> error_count() const { return errors_; }

 private:
  bool pass(const docgen::BuildEvent& event);

  struct ErrorKind {
    std::string cause;  // what the errors of the kind share
    uint64_t more = 0;  // shown once, then this many not shown
  };
  struct Fold {
    std::mutex mutex;
    std::vector<ErrorKind> kinds;  // in the order first shown
  };

  EventSender sender_;
  std::unique_ptr<Fold> fold_ = std::make_unique<Fold>();
  bool dry_run_;
  bool quiet_;
  std::shared_ptr<std::atomic<uint64_t>> errors_ = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace lumenar::cli
