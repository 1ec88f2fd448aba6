// The extension's language client reading what the server writes: the bytes
// of its standard output through the frame reader (header block, length,
// body) on a real pipe, each body through the JSON serializer to a typed
// message with the methods the client registers, as the connection's
// listener reads them. The client has sent request "1", "2", ... one per
// request method it knows, so answers are read with their result types.
// Every message read is written again.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extension/base/json_serializer.h"
#include "extension/jsonrpc/framing.h"
#include "extension/jsonrpc/message_serializer.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/lsp/doc_protocol.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace extension;

struct Client {
  jsonrpc::TMethodContracts contracts;
  jsonrpc::TJsonRpcMessageSerializer serializer{contracts};
  Client() {
    std::vector<jsonrpc::TRequestOrNotificationClass> methods;
    auto add = [&](jsonrpc::TRequestOrNotificationClass d) {
      contracts.Add(d);
      methods.push_back(d);
    };
    jsonrpc::TLanguageServerProtocols::RegisterProtocols(add);
    lsp::TLumenarDocProtocols::RegisterProtocols(add);
    int id = 0;
    for (auto* d : methods)
      if (d->IsRequest()) serializer.RegisterRequest(std::to_string(++id), std::string(d->Method()));
  }
};

void read_body(const Client& client, const std::string& body) {
  base::TJsonNode json;
  try {
    json = base::TJsonSerializer::ParseText(body);
  } catch (const base::EJsonSerializationException&) {
    return;
  }
  if (!json.is_object()) return;
  std::unique_ptr<jsonrpc::TJsonRpcMessage> message;
  try {
    message = client.serializer.Deserialize(&json);
  } catch (const base::Exception&) {
    return;  // the connection logs it and ends the request with it
  }
  if (message == nullptr) __builtin_trap();
  try {
    (void)client.serializer.Serialize(*message);
  } catch (const base::EJsonSerializationException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  static const Client client;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) __builtin_trap();
  // The whole input waits in the pipe (inputs are at most 64 KiB).
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fds[1], data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  ::close(fds[1]);
  jsonrpc::TMessageReader reader(fds[0]);
  jsonrpc::THeaderList headers;
  for (;;) {
    try {
      reader.ReadHeaders(headers);
      int32_t length = 0;
      if (!jsonrpc::ParseContentLength(headers.Values("Content-Length"), length)) {
        reader.DiscardBuffers();
        continue;
      }
      read_body(client, reader.ReadContent(length));
    } catch (const base::Exception& e) {
      // The end of the output, or a frame the listener reports and goes on after.
      if (jsonrpc::IsPipeClosedError(e)) break;
      if (dynamic_cast<const jsonrpc::EReadError*>(&e) != nullptr) break;
    }
  }
  reader.Close();
  return 0;
}
