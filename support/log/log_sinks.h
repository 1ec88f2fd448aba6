#pragma once
// Sink installation for programs (console, files). Includes spdlog: only
// the few places that set up logging should include this.

#include <memory>

#include <spdlog/sinks/sink.h>

namespace support::log {

// Adds a sink that receives every record passing the thresholds.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
// Drops the default stderr sink (for programs that install their own).
void remove_default_sink();

}  // namespace support::log
