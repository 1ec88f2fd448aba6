// Round trips of the caret request ("lumenar/enclosingElement") and of the
// structure request ("lumenar/structure") through the extension's client to
// the real `lumenar server` on a generated unit of 20,000 lines: median and
// 95th percentile of the whole round trip, and the client's own share of
// it, measured apart on the same messages: framing (one frame written to
// and read from a pipe) and JSON (the request written, the answer parsed
// and read into its records).
//
//   doc_client_bench [iterations]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "extension/base/main_thread.h"
#include "extension/jsonrpc/connection.h"
#include "extension/jsonrpc/file_uri.h"
#include "extension/jsonrpc/framing.h"
#include "extension/jsonrpc/message_serializer.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/lsp/doc_provider.h"
#include "extension/lsp/lumenar_client.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/temp_dir.h"
#include "platform/ide/fake_ide.h"
#include "support/json/parse.h"

namespace {

using namespace extension::lsp;
using namespace extension::jsonrpc;
using Clock = std::chrono::steady_clock;

constexpr int kUnitLines = 20000;

// A unit of `lines` lines: documented classes with methods and documented
// routines, each implemented; the 1-based lines inside routine bodies are
// collected as caret positions.
std::string bench_unit(int lines, std::vector<int32_t>& body_lines) {
  // Both halves grow in the same loop, so every method declared in a class also gets its body.
  // They are kept apart until the end because the interface section has to be complete before the
  // implementation section starts.
  std::vector<std::string> interface_part;
  std::vector<std::string> implementation_part;
  // The size test runs between classes, so a class is never cut short. For 20,000 lines the loop
  // makes 952 classes, TItem0 to TItem951.
  int n = 0;
  // About 19 lines per class and its implementations.
  while (static_cast<int>(interface_part.size() + implementation_part.size()) + 12 < lines) {
    const std::string c = "TItem" + std::to_string(n);
    interface_part.push_back("  /// <summary>Item number " + std::to_string(n) + ".</summary>");
    interface_part.push_back("  " + c + " = class");
    interface_part.push_back("  public");
    for (const char* m : {"Draw", "Clear"}) {
      interface_part.push_back(std::string("    /// <summary>") + m + "s the item.</summary>");
      interface_part.push_back(std::string("    procedure ") + m + "(Scale: Integer);");
      implementation_part.push_back("procedure " + c + "." + m + "(Scale: Integer);");
      implementation_part.push_back("begin");
      implementation_part.push_back("  if Scale > 0 then");
      implementation_part.push_back("    Scale := Scale - 1;");
      implementation_part.push_back("end;");
      implementation_part.push_back("");
    }
    interface_part.push_back("  end;");
    interface_part.push_back("");
    ++n;
  }
  std::string text = "/// <summary>A large unit.</summary>\r\nunit Big;\r\n\r\ninterface\r\n\r\ntype\r\n";
  int line = 7;
  for (const std::string& l : interface_part) {
    text += l + "\r\n";
    ++line;
  }
  text += "implementation\r\n\r\n";
  line += 2;
  for (const std::string& l : implementation_part) {
    // The test compares the whole text with its indentation, so it must match the string pushed
    // above; otherwise body_lines stays empty and main divides by zero in its modulo. With 952
    // classes the interface part has 8,568 lines, and the first position collected is 7 + 8568 + 2
    // + 2 = 8579.
    if (l == "  if Scale > 0 then") body_lines.push_back(line);
    text += l + "\r\n";
    ++line;
  }
  text += "end.\r\n";
  return text;
}

struct Percentiles {
  double median_us = 0;
  double p95_us = 0;
};
// Takes its own copy, so the caller's samples keep their order. The samples must not be empty. 300
// samples give index 150 for the median, the upper of the two middle values, and index 285 for the
// 95th percentile; 30 samples give 15 and 28.
Percentiles bench_percentiles(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  Percentiles p;
  p.median_us = us[us.size() / 2];
  p.p95_us = us[std::min(us.size() - 1, us.size() * 95 / 100)];
  return p;
}

double bench_us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The client's own work for one request and its answer, without the
// server: the request message written to text, both frames through a pipe
// (written by a second thread, read here as the listener reads them), the
// answer parsed and read into records.
class ClientShare {
 public:
  explicit ClientShare(TRequestOrNotificationClass descriptor) {
    contracts_.Add(descriptor);
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    reader_ = std::make_unique<TMessageReader>(fds[0]);
    writer_ = std::make_unique<TMessageWriter>(fds[1], serializer_.get());
    // The thread starts in the constructor body, when all members exist, including the semaphores
    // declared after pump_. Each go_ permits one frame and each done_ reports it written, so
    // frame_ is never read while Frame changes it.
    pump_ = std::thread([this] {
      for (;;) {
        go_.acquire();
        if (stop_) return;
        {
          std::lock_guard lock(writer_->Lock());
          writer_->WriteFrame(*frame_);
        }
        done_.release();
      }
    });
  }
  ~ClientShare() {
    // The flag must be set before the wake-up: the pump looks at it just after acquiring go_. In
    // the other order it could miss the flag, write another frame and wait again, and join would
    // hang.
    stop_ = true;
    go_.release();
    pump_.join();
  }

  // Framing of one body: written by the pump, read here.
  double Frame(const std::string& body) {
    // Only the address is handed over, and go_.release makes it visible to the pump. The body
    // stays valid long enough because done_ is acquired before this method returns.
    frame_ = &body;
    const auto start = Clock::now();
    // Writing happens on the other thread because a pipe holds a limited amount: a large body
    // written from here would block before anything had been read.
    go_.release();
    THeaderList headers;
    reader_->ReadHeaders(headers);
    int32_t length = 0;
    ParseContentLength(headers.Values("Content-Length"), length);
    const std::string read = reader_->ReadContent(length);
    done_.acquire();
    const double us = bench_us(Clock::now() - start);
    if (read.size() != body.size()) std::abort();
    return us;
  }
  // The request written and the answer read.
  double Json(const TRequestMessage& request, const std::string& answer) {
    const auto start = Clock::now();
    const std::string text = serializer_->Serialize(request);
    // A JSON-RPC response carries an id but no method, so the id is tied to its method before the
    // answer is deserialized. The answer text must therefore carry the same id as the request.
    serializer_->RegisterRequest(request.Id, request.Method);
    auto parsed = support::json::parse(answer);
    if (!parsed.ok()) std::abort();
    std::unique_ptr<TJsonRpcMessage> message = serializer_->Deserialize(&*parsed);
    // The id is released again because the next call registers the same one.
    serializer_->UnregisterRequest(request.Id);
    const double us = bench_us(Clock::now() - start);
    // Checked after the clock is read, so the checks cost no measured time.
    if (text.empty() || message == nullptr) std::abort();
    return us;
  }

 private:
  TMethodContracts contracts_;
  // Built from contracts_, so it must stay declared after it. The writer gets a raw pointer to
  // this serializer and is declared later still, so it is destroyed first.
  std::unique_ptr<TJsonRpcMessageSerializer> serializer_ = std::make_unique<TJsonRpcMessageSerializer>(contracts_);
  std::unique_ptr<TMessageReader> reader_;
  std::unique_ptr<TMessageWriter> writer_;
  std::thread pump_;
  std::binary_semaphore go_{0};
  std::binary_semaphore done_{0};
  std::atomic<bool> stop_{false};
  const std::string* frame_ = nullptr;
};

// Turns a typed result back into response text, so that ClientShare can replay an answer without
// the server. The id passed here must equal the Id of the request given to Json.
template <class TResult>
std::string bench_answer_text(const TResult& result, const std::string& id) {
  TResponseMessage response;
  response.Id = id;
  response.Result = extension::base::TValue(result);
  TMethodContracts none;
  return TJsonRpcMessageSerializer(none).Serialize(response);
}

// The client's share adds the framing and JSON medians and divides by the round trip median: 20 us
// and 30 us against 500 us print as 10.0%.
void bench_report(const char* method, size_t answer_bytes, const std::vector<double>& round_trips,
                  const std::vector<double>& frames, const std::vector<double>& json) {
  const Percentiles rt = bench_percentiles(round_trips);
  const Percentiles fr = bench_percentiles(frames);
  const Percentiles js = bench_percentiles(json);
  std::printf("%-26s round trip  median %9.1f us  p95 %9.1f us  (%zu requests, answer %zu bytes)\n", method,
              rt.median_us, rt.p95_us, round_trips.size(), answer_bytes);
  std::printf("%-26s client      framing median %7.1f us  p95 %7.1f us;  JSON median %7.1f us  p95 %7.1f us"
              "  (%.1f%% of the median round trip)\n",
              "", fr.median_us, fr.p95_us, js.median_us, js.p95_us,
              100.0 * (fr.median_us + js.median_us) / rt.median_us);
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than 20 iterations are raised to 20, and so is an argument that is not a number, for
  // which atoi returns 0.
  const int iterations = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
  extension::base::TMainThreadRegistration main_thread;
  platform::fs::TempDir dir("lumenar-doc-client-bench");
  std::vector<int32_t> body_lines;
  const std::string unit = bench_unit(kUnitLines, body_lines);
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before the server starts.
  std::ofstream(dir / "Big.pas", std::ios::binary) << unit;
  const std::string dpr = "program App;\r\n\r\nuses\r\n  Big in 'Big.pas';\r\n\r\nbegin\r\nend.\r\n";
  std::ofstream(dir / "App.dpr", std::ios::binary) << dpr;
  std::ofstream(dir / "App.dproj", std::ios::binary)
      << "<Project><PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup></Project>\r\n";

  platform::ide::FakeIde ide;
  platform::fs::LinuxFileSystem disk;
  auto group = ide.OpenProjectGroup(dir / "Group.groupproj");
  ide.AddProject(dir / "App.dproj", dir / "App.dpr", dpr);
  TPipeJsonRpcConnectionFactory factory;
  TLumenarClient client(std::make_shared<TLanguageServerLauncher>(&factory),
                        TServerCommandLine{LUMENAR_EXE, {"server"}}, {}, ide, disk,
                        [](std::exception_ptr) { std::fputs("the server did not start\n", stderr); std::abort(); });
  client.Start();
  // Comes after AddProject, because the next statement takes Projects[0] and needs at least one
  // project in the group.
  const TProjectGroupInfo info = TLumenarClient::CreateProjectGroupInfo(group, disk);
  SendDidOpenProjectGroup(client.LanguageClient()->Connection(), info, TProjectIdentifier{info.Projects[0].Uri})
      ->Wait();
  TDocProvider provider(&client);
  const TTextDocumentIdentifier doc{FilePathToUri(dir / "Big.pas")};

  // First analysis, not measured.
  const std::vector<TDocumentStructureNode> structure = provider.GetStructure(doc, {})->GetResult();
  std::printf("doc_client_bench: unit of %d lines (%zu bytes), %zu top-level structure nodes\n",
              static_cast<int>(std::count(unit.begin(), unit.end(), '\n')), unit.size(), structure.size());

  {
    std::vector<double> round_trips;
    TEnclosingElementResponse last;
    for (int i = 0; i < iterations; ++i) {
      // The stride spreads the carets over the unit instead of walking down it: with 1,904
      // positions the indexes run 0, 303, 606 and so on. 7919 shares no factor with 1,904, so no
      // position repeats before all have been used.
      const TTextDocumentPositionParams at{doc, TPosition::Create(body_lines[(i * 7919) % body_lines.size()], 4)};
      const auto start = Clock::now();
      last = provider.GetEnclosingElement(at, {})->GetResult();
      round_trips.push_back(bench_us(Clock::now() - start));
      // An answer without an element ends the run, so empty replies cannot pass for quick round
      // trips.
      if (!last.Element) std::abort();
    }
    ClientShare share(DescriptorOf<TEnclosingElementRequest>());
    TRequestMessage request;
    request.Id = "7";
    request.Method = "lumenar/enclosingElement";
    request.Params = extension::base::TValue(TTextDocumentPositionParams{doc, TPosition::Create(body_lines[0], 4)});
    // Only the answer of the last round trip is replayed, so every framing and JSON sample below
    // works on the same bytes.
    const std::string answer = bench_answer_text(last, "7");
    std::vector<double> frames;
    std::vector<double> json;
    for (int i = 0; i < iterations; ++i) {
      frames.push_back(share.Frame(answer));
      json.push_back(share.Json(request, answer));
    }
    bench_report("lumenar/enclosingElement", answer.size(), round_trips, frames, json);
  }
  {
    // A structure answer describes the whole unit, so a tenth of the iterations is used, but at
    // least 10: 300 gives 30, and 50 gives 10.
    const int n = std::max(10, iterations / 10);
    std::vector<double> round_trips;
    std::vector<TDocumentStructureNode> last;
    for (int i = 0; i < n; ++i) {
      const auto start = Clock::now();
      last = provider.GetStructure(doc, {})->GetResult();
      round_trips.push_back(bench_us(Clock::now() - start));
    }
    // The first share was destroyed with its block and its pump joined, so just one pump thread
    // exists at a time. This one is given the structure request's descriptor.
    ClientShare share(DescriptorOf<TDocumentStructureRequest>());
    TRequestMessage request;
    request.Id = "8";
    request.Method = "lumenar/structure";
    request.Params = extension::base::TValue(TDocumentStructureParams{doc});
    const std::string answer = bench_answer_text(last, "8");
    std::vector<double> frames;
    std::vector<double> json;
    for (int i = 0; i < n; ++i) {
      frames.push_back(share.Frame(answer));
      json.push_back(share.Json(request, answer));
    }
    bench_report("lumenar/structure", answer.size(), round_trips, frames, json);
  }
  return 0;
}
