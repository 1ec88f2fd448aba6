/*
 * Drives the logging path from a log call to the bytes on disk: records are filtered by the level,
 * formatted, handed to the installed sink and written in batches by an appender. Most appender
 * tests replace the file with a stream that forwards its writes into a shared record, which can be
 * read while the appender runs and after it has gone. The sink and the level are shared between
 * tests, so LevelsAndSink starts by checking that no sink is installed, and the appender tests
 * rely on the destructor to remove theirs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/base/log.h"
#include "extension/base/log_file_appender.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/spawn.h"

namespace log_test {

using namespace extension::base;
using namespace std::chrono_literals;

// A value that counts how often it is formatted.
struct Counted {
  // Points at a counter owned by the test, so copies of this value still add to one count.
  int* count;
};

}  // namespace log_test

// The specialisation has to stand outside log_test, which is why that namespace is closed above
// and opened again below.
template <>
struct fmt::formatter<log_test::Counted> : fmt::formatter<int> {
  // Adds one before printing, so the first formatting gives "1"; LevelsAndSink relies on this when
  // it expects "failed 1".
  auto format(const log_test::Counted& c, fmt::format_context& ctx) const {
    ++*c.count;
    return fmt::formatter<int>::format(*c.count, ctx);
  }
};

namespace log_test {

// Every write the appender made; the first `failures` of them fail. Shared
// with the stream, which the appender owns and frees.
class RecordingStream {
 public:
  explicit RecordingStream(int failures = 0) : failures_(failures) {}
  // A failing write keeps its bytes before it throws, so a test can count the lines that were
  // lost. With `failures` set to 1 the first call throws and the second is stored.
  void Write(std::string_view bytes) {
    std::lock_guard lock(m_);
    if (failures_ > 0) {
      --failures_;
      failed_.emplace_back(bytes);
      throw EOSError(28, "No space left on device");
    }
    writes_.emplace_back(bytes);
  }
  // Returns a copy made under the lock, so the caller can walk through it while more writes
  // arrive.
  std::vector<std::string> writes() const {
    std::lock_guard lock(m_);
    return writes_;
  }
  std::vector<std::string> failed() const {
    std::lock_guard lock(m_);
    return failed_;
  }
  // Locks only through writes(). Taking m_ here as well would deadlock, because std::mutex is not
  // recursive.
  std::string text() const {
    std::string all;
    for (const auto& w : writes()) all += w;
    return all;
  }

 private:
  mutable std::mutex m_;
  int failures_;
  std::vector<std::string> writes_;
  std::vector<std::string> failed_;
};

// The appender owns this adapter, while the record behind it is shared. That lets a test inspect
// the writes after the appender has been destroyed.
class LogTestStream : public TLogFileStream {
 public:
  explicit LogTestStream(std::shared_ptr<RecordingStream> record) : record_(std::move(record)) {}
  void Write(std::string_view bytes) override { record_->Write(bytes); }

 private:
  std::shared_ptr<RecordingStream> record_;
};

// An appender writing into `record`.
std::unique_ptr<TNonBlockingFileAppender> log_test_appender(const std::shared_ptr<RecordingStream>& record) {
  return std::make_unique<TNonBlockingFileAppender>(std::make_unique<LogTestStream>(record));
}

// Waits (bounded) until the stream holds `lines` lines.
bool log_wait_for_lines(const RecordingStream& stream, size_t lines) {
  // Up to 3000 polls with a sleep of 1 ms, so a missing line costs at least three seconds and then
  // gives false instead of hanging the test.
  for (int i = 0; i < 3000; ++i) {
    const std::string text = stream.text();
    // Counts newlines, so a line without its ending is not yet taken as written.
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TLogRecord log_record_at(int hour, int minute, int second, TLogLevel level, std::string name, std::string message) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so the date is 6 May 2024.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 6;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies. A fixed 0 could move
  // the hour in zones that have it in May, and the expected text would no longer match.
  local.tm_isdst = -1;
  TLogRecord r;
  r.TimeStamp = std::chrono::system_clock::from_time_t(std::mktime(&local));
  r.Level = level;
  r.Name = std::move(name);
  r.Message = std::move(message);
  return r;
}

TEST(Log, LineFormat) {
  struct Case {
    TLogLevel level;
    const char* line;
  };
  // Level names are padded to five characters so that the logger names line up: "Info" and "Warn"
  // get an extra space, "Error" and "Trace" do not.
  const Case cases[] = {
      {TLogLevel::Info, "09:03:05 Info  JsonRpc: x"},
      {TLogLevel::Error, "09:03:05 Error JsonRpc: x"},
      {TLogLevel::Warn, "09:03:05 Warn  JsonRpc: x"},
      {TLogLevel::Trace, "09:03:05 Trace JsonRpc: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogRecord(log_record_at(9, 3, 5, c.level, "JsonRpc", "x")), c.line);
  }
  // Bytes outside ASCII must come through the formatting unchanged.
  EXPECT_EQ(FormatLogRecord(log_record_at(23, 59, 0, TLogLevel::Debug, "Main", "caf\xC3\xA9")),
            "23:59:00 Debug Main: caf\xC3\xA9");
}

TEST(Log, LevelsAndSink) {
  ASSERT_EQ(GetLogSink(), nullptr);
  std::vector<TLogRecord> records;
  // The sink holds a reference to `records`, so it has to be cleared before the vector goes out of
  // scope.
  auto sink = std::make_shared<const TLogSink>([&](const TLogRecord& r) { records.push_back(r); });
  int formatted = 0;
  // Without a sink nothing happens (the level still decides the formatting).
  LogDebug("Main", "{}", Counted{&formatted});
  // A record written without a sink is dropped, not kept for later: the count of 2 further down
  // leaves no room for it.
  WriteLog("Main", TLogLevel::Error, "lost");
  EXPECT_EQ(formatted, 0);

  SetLogSink(sink);
  GlobalLogLevel = TLogLevel::Info;
  // Debug and Trace lie below Info, so neither call may format its argument, and the counter stays
  // at 0.
  LogDebug("Main", "{}", Counted{&formatted});
  LogTrace("Main", "{}", Counted{&formatted});
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(records.empty());
  std::runtime_error failure("why");
  LogError("JsonRpc", failure, "failed {}", Counted{&formatted});
  LogFormatted("Main", TLogLevel::Info, "plain {}", 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(records[0].Name, "JsonRpc");
  EXPECT_EQ(records[0].Level, TLogLevel::Error);
  EXPECT_EQ(records[0].Message, "failed 1");
  // The record carries the address of the caller's exception, not a copy, so the pointer is good
  // only while `failure` lives.
  EXPECT_EQ(records[0].Exception, &failure);
  EXPECT_EQ(records[0].Target, "");
  EXPECT_NE(records[0].ThreadId, 0u);
  EXPECT_EQ(records[1].Message, "plain 2");
  // Off silences even errors, so the count stays at 2.
  GlobalLogLevel = TLogLevel::Off;
  LogError("Main", "off");
  EXPECT_EQ(records.size(), 2u);
  GlobalLogLevel = TLogLevel::Trace;
  LogTrace("Main", "on");
  EXPECT_EQ(records.size(), 3u);
  // Puts the level back to Info, because the tests that follow share it.
  GlobalLogLevel = TLogLevel::Info;
  ClearLogSink(sink);
  EXPECT_EQ(GetLogSink(), nullptr);
}

TEST(LogAppender, BurstAndBatches) {
  auto record = std::make_shared<RecordingStream>();
  RecordingStream& stream = *record;
  {
    auto appender = log_test_appender(record);
    LogFormatted("JsonRpc", TLogLevel::Info, "first");
    // The first line goes after the writer's pause; then the burst.
    ASSERT_TRUE(log_wait_for_lines(stream, 1));
    // The waited-for first line is already counted here, so the writes after this index belong to
    // the burst.
    const size_t before = stream.writes().size();
    for (int i = 0; i < 25; ++i) LogFormatted("JsonRpc", TLogLevel::Info, "line {}", i);
    ASSERT_TRUE(log_wait_for_lines(stream, 26));
    const auto writes = stream.writes();
    // Two writes are allowed because the writer may wake in the middle of the burst and take, say,
    // 10 lines, then the other 15. One write per line would give 25.
    EXPECT_LE(writes.size() - before, 2u);
    std::string burst;
    for (size_t i = before; i < writes.size(); ++i) burst += writes[i];
    std::istringstream lines(burst);
    std::string line;
    for (int i = 0; i < 25; ++i) {
      ASSERT_TRUE(std::getline(lines, line));
      // Skips the eight characters of the time, such as "09:03:05", which differ from run to run.
      EXPECT_EQ(line.substr(8), fmt::format(" Info  JsonRpc: line {}", i));
    }
    // Lines still queued when the appender ends are written.
    LogFormatted("Main", TLogLevel::Info, "last");
  }
  EXPECT_EQ(GetLogSink(), nullptr);
  const std::string text = stream.text();
  const std::string last = " Info  Main: last\n";
  // Guards the subtraction below, which would wrap around if the text were shorter than the
  // expected ending.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // After the appender is gone, logging reaches nothing.
  LogFormatted("Main", TLogLevel::Info, "gone");
  EXPECT_EQ(stream.text(), text);
}

TEST(LogAppender, FailedWriteDropsItsBatchAndSaysSo) {
  auto record = std::make_shared<RecordingStream>(1);
  RecordingStream& stream = *record;
  {
    auto appender = log_test_appender(record);
    for (int i = 0; i < 20; ++i) LogFormatted("Main", TLogLevel::Info, "lost {}", i);
    // "after" is logged only once the failure has been recorded, so it cannot be part of the lost
    // batch.
    for (int i = 0; i < 3000 && stream.failed().empty(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(stream.failed().size(), 1u);
    LogFormatted("Main", TLogLevel::Info, "after");
  }
  const std::string failed = stream.failed()[0];
  // How many of the 20 lines fall into the failed batch depends on timing, so the expected number
  // is taken from the failed bytes.
  const auto dropped = std::count(failed.begin(), failed.end(), '\n');
  const auto writes = stream.writes();
  ASSERT_FALSE(writes.empty());
  // rfind with position 0 tests for a prefix: if 20 lines were lost, the next successful write
  // must begin with "20 log lines dropped".
  EXPECT_EQ(writes[0].rfind(fmt::format("{} log lines dropped\n", dropped), 0), 0u) << writes[0];
  EXPECT_NE(stream.text().find(" Info  Main: after\n"), std::string::npos);
  EXPECT_EQ(stream.text().find("dropped", writes[0].find('\n')), std::string::npos);  // said once
}

TEST(LogAppender, RealFile) {
  platform::fs::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir / "lumenar-client.log";
  {
    // The inner block closes this stream, so the earlier text is in the file before the appender
    // opens it.
    std::ofstream earlier(path);
    earlier << "earlier run\n";
  }
  {
    TNonBlockingFileAppender appender(path);
    for (int i = 0; i < 20; ++i) LogFormatted("Workspace", TLogLevel::Info, "line {}", i);
    // Another process reads the file while it is open.
    std::string seen;
    // The lines reach the file some time after the calls, so the file is read again, up to 100
    // times, until the last one shows up.
    for (int attempt = 0; attempt < 100 && seen.find("line 19") == std::string::npos; ++attempt) {
      std::this_thread::sleep_for(20ms);
      platform::process::Command cat{"/bin/cat", {"cat", path}, std::nullopt, {}};
      auto child = platform::process::spawn_with_output_pipe(cat);
      ASSERT_TRUE(child.ok()) << child.error().message();
      // Every run of cat gives the whole file from the start, so the previous attempt's text must
      // go.
      seen.clear();
      char buffer[4096];
      for (;;) {
        auto chunk = child->output.read(buffer, sizeof buffer, 5000);
        ASSERT_TRUE(chunk.ok());
        // A state other than Data ends the reading, while a failed read has already stopped the
        // test above.
        if (chunk->state != platform::process::OutputPipe::ReadState::Data) break;
        seen.append(buffer, chunk->size);
      }
      auto status = child->child.wait();
      ASSERT_TRUE(status.ok());
      EXPECT_EQ(status->code, 0);
    }
    EXPECT_EQ(seen.rfind("earlier run\n", 0), 0u);  // appended, never truncated
    EXPECT_NE(seen.find(" Info  Workspace: line 19\n"), std::string::npos) << seen;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str().substr(0, 3), "ear");  // no byte-order mark
  try {
    // The folder does not exist, so the constructor has to throw. The check of the sink below
    // shows that such a half-made appender leaves none installed.
    TNonBlockingFileAppender missing(dir / "no/such/folder/x.log");
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
  EXPECT_EQ(GetLogSink(), nullptr);
}

TEST(LogAppender, ANewAppenderKeepsItsSink) {
  auto first = log_test_appender(std::make_shared<RecordingStream>());
  auto record = std::make_shared<RecordingStream>();
  RecordingStream& stream = *record;
  auto second = log_test_appender(record);
  first.reset();  // the old one goes after the new one is installed
  // The first appender may remove only its own sink. If it cleared whatever is installed, the
  // second one would fall silent here.
  ASSERT_NE(GetLogSink(), nullptr);
  LogFormatted("Main", TLogLevel::Info, "kept");
  // Destroying the appender writes out its queue, so the text can be checked without waiting.
  second.reset();
  EXPECT_NE(stream.text().find("kept"), std::string::npos);
}

}  // namespace log_test
