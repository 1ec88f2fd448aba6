/*
 * Checks the translation between JSON text and message objects in both directions, and the step
 * from an error answer to an exception. Answers carry no method name, so the serializer finds the
 * type of a result or of error data through the id: the tests first record a sent request with
 * RegisterRequest, and the method's contract then supplies the type. Requests and notifications
 * name their method themselves and need no such record. Expected texts are compared as exact
 * strings, so the order of the members matters too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/base/json_serializer.h"
#include "extension/jsonrpc/message_serializer.h"
#include "extension/jsonrpc/messages.h"
#include "extension/jsonrpc/protocol_methods.h"
#include "extension/jsonrpc/tests/jsonrpc_test_support.h"

namespace messages_test {

using namespace extension::jsonrpc;
using extension::base::TJsonSerializer;
using extension::base::TValue;

// A serializer that knows the protocol's methods, and has sent requests 1
// to 9 of the given methods.
struct MessagesFixture {
  // Must be declared before the serializer, which is constructed from it.
  TMethodContracts contracts;
  TJsonRpcMessageSerializer serializer{contracts};
  // Fills the contracts after the serializer has been built from them, so the serializer has to
  // see later additions. No request is recorded here; the tests that read answers do that
  // themselves.
  MessagesFixture() {
    TLanguageServerProtocols::RegisterProtocols([this](TRequestOrNotificationClass d) { contracts.Add(d); });
  }
  std::unique_ptr<TJsonRpcMessage> Read(const std::string& text) {
    // The node lives until Read returns, so the message has to own whatever the tests look at
    // afterwards.
    const extension::base::TJsonNode node = TJsonSerializer::ParseText(text);
    return serializer.Deserialize(&node);
  }
  // Throws instead of using an ASSERT macro, which needs a function returning void. The reference
  // is good for as long as the caller's pointer holds the message.
  TResponseMessage& Response(std::unique_ptr<TJsonRpcMessage>& m) {
    auto* response = dynamic_cast<TResponseMessage*>(m.get());
    if (response == nullptr) throw std::runtime_error("not a response");
    return *response;
  }
};

TEST(Messages, WireForms) {
  MessagesFixture f;
  TRequestMessage shutdown;
  // Ids are held as text, so the wire shows "1" in quotes and not a number.
  shutdown.Id = "1";
  shutdown.Method = "shutdown";
  TRequestMessage symbols;
  symbols.Id = "2";
  symbols.Method = "workspace/symbol";
  symbols.Params = TWorkspaceSymbolParams{"TFoo"};
  TNotificationMessage exit_note;
  exit_note.Method = "exit";
  auto error = TResponseMessage::CreateError(std::string("3"), -32601, "no such method");
  // Without an id the answer is written with "id":null; the member is not left out.
  auto error_with_data = TResponseMessage::CreateError(std::nullopt, -32700, "Parse error", TInitializeError{true});
  TResponseMessage result;
  result.Id = "4";
  // An empty list is still a value and is written as [], unlike empty params, which are dropped.
  result.Result = std::vector<TTypeHierarchyItem>{};

  // The rows point to the messages above and do not own them.
  struct Row {
    const TJsonRpcMessage* message;
    std::string text;
  };
  const Row rows[] = {
      // Empty params: no "params" member at all.
      {&shutdown, R"({"id":"1","method":"shutdown","jsonrpc":"2.0"})"},
      {&symbols, R"({"id":"2","method":"workspace/symbol","params":{"query":"TFoo"},"jsonrpc":"2.0"})"},
      {&exit_note, R"({"method":"exit","jsonrpc":"2.0"})"},
      {error.get(), R"({"id":"3","error":{"code":-32601,"message":"no such method"},"jsonrpc":"2.0"})"},
      {error_with_data.get(),
       R"({"id":null,"error":{"code":-32700,"message":"Parse error","data":{"retry":true}},"jsonrpc":"2.0"})"},
      {&result, R"({"id":"4","result":[],"error":null,"jsonrpc":"2.0"})"},
  };
  // The writer escapes slashes, so Wire turns the expected "workspace/symbol" into
  // "workspace\/symbol" before the comparison.
  for (const Row& row : rows) EXPECT_EQ(f.serializer.Serialize(*row.message), jsonrpc_test::Wire(row.text));
}

TEST(Messages, ReadingAnswers) {
  MessagesFixture f;
  // Each id is tied to a method with a different answer shape: a list of symbols, no result at
  // all, and an error with typed data.
  f.serializer.RegisterRequest("7", "workspace/symbol");
  f.serializer.RegisterRequest("8", "shutdown");
  f.serializer.RegisterRequest("9", "initialize");

  // A numeric id is matched to the request sent with that text.
  auto numeric = f.Read(R"({"jsonrpc":"2.0","id":7,"result":[{"name":"TFoo","kind":5}]})");
  TResponseMessage& r = f.Response(numeric);
  ASSERT_TRUE(r.Id.has_value());
  EXPECT_EQ(*r.Id, "7");
  const auto& symbols = r.Result.AsType<std::vector<TSymbolInfo>>();
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].Name, "TFoo");
  // The number 5 in the text arrives as the enumeration value for a class.
  EXPECT_EQ(symbols[0].Kind, TSymbolKind::skClass);
  EXPECT_EQ(r.Error, nullptr);

  // A null id with an error: no id, code and message, no data.
  auto null_id = f.Read(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":5}})");
  TResponseMessage& n = f.Response(null_id);
  EXPECT_FALSE(n.Id.has_value());
  ASSERT_NE(n.Error, nullptr);
  EXPECT_EQ(n.Error->Code, -32700);
  EXPECT_EQ(n.Error->Message, "Parse error");
  // With a null id no request can tell the type of the data, so the 5 that was sent is left out
  // while code and message are kept.
  EXPECT_TRUE(n.Error->Data.IsEmpty());

  // Nothing to read for a method without result type, whatever was sent.
  auto void_result = f.Read(R"({"jsonrpc":"2.0","id":"8","result":{"unexpected":[1,2,3]}})");
  // The object sent as the result is ignored and is not an error, because "shutdown" declares no
  // result type.
  EXPECT_TRUE(f.Response(void_result).Result.IsEmpty());
  EXPECT_EQ(f.Response(void_result).Error, nullptr);

  // Error data is read as the descriptor's type.
  auto with_data = f.Read(R"({"jsonrpc":"2.0","id":"9","error":{"code":-32002,"message":"later","data":{"retry":true}}})");
  // The type comes from the method recorded for id 9, "initialize".
  EXPECT_TRUE(f.Response(with_data).Error->Data.AsType<TInitializeError>().Retry);

  // An answer without any id member is still an answer.
  auto no_id = f.Read(R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})");
  EXPECT_FALSE(f.Response(no_id).Id.has_value());
}

TEST(Messages, ReadingFailures) {
  MessagesFixture f;
  f.serializer.RegisterRequest("7", "workspace/symbol");
  // The id is known here, but its method has no request contract, which must be told apart from an
  // id that was never recorded.
  f.serializer.RegisterRequest("5", "exit");  // a notification's method
  // Turns a caught exception into "class: message", so one string checks both. An exception
  // outside the extension's own hierarchy is not caught here and fails the test.
  auto message_of = [](const std::exception_ptr& e) {
    try {
      std::rethrow_exception(e);
    } catch (const extension::base::Exception& x) {
      return std::string(x.ClassName()) + ": " + x.Message();
    }
  };
  struct Row {
    const char* name;
    std::string text;
    std::string failure;
  };
  const Row rows[] = {
      {"unknown id", R"({"jsonrpc":"2.0","id":"12","result":null})",
       R"(EJsonRpcException: Received a response to the unknown request id "12".)"},
      {"forgotten id", R"({"jsonrpc":"2.0","id":"1","result":null})",
       R"(EJsonRpcException: Received a response to the unknown request id "1".)"},
      {"id of no request", R"({"jsonrpc":"2.0","id":5,"result":null})",
       R"(EJsonRpcException: Received a response to the request id "5" whose method "exit" has no request contract.)"},
      {"result that does not fit", R"({"jsonrpc":"2.0","id":"7","result":{"name":"x"}})",
       "EJsonSerializationException: Deserialize error."},
      {"code that is no number", R"({"jsonrpc":"2.0","id":"7","error":{"code":[1],"message":"x"}})",
       "EJsonSerializationException: Deserialize error."},
  };
  // Recorded and then removed: id 1 has to fail with the same message as id 12, which was never
  // recorded.
  f.serializer.RegisterRequest("1", "shutdown");
  f.serializer.UnregisterRequest("1");
  for (const Row& row : rows) {
    try {
      f.Read(row.text);
      ADD_FAILURE() << row.name << ": read";
    } catch (...) {
      EXPECT_EQ(message_of(std::current_exception()), row.failure) << row.name;
    }
  }
  // A null node is refused with an exception of its own and not read as an empty message.
  EXPECT_THROW(f.serializer.Deserialize(nullptr), extension::base::EArgumentNilException);
}

TEST(Messages, ReadingRequestsAndNotifications) {
  MessagesFixture f;
  auto request = f.Read(R"({"jsonrpc":"2.0","id":3,"method":"workspace/symbol","params":{"query":"q"}})");
  auto* r = dynamic_cast<TRequestMessage*>(request.get());
  ASSERT_NE(r, nullptr);
  // The numeric id 3 becomes the text "3", the same form used for matching answers.
  EXPECT_EQ(r->Id, "3");
  EXPECT_EQ(r->Params.AsType<TWorkspaceSymbolParams>().Query, "q");
  // An unknown method's params are not read.
  auto unknown = f.Read(R"({"jsonrpc":"2.0","id":"x","method":"client/registerCapability","params":{"a":1}})");
  // The message is still delivered as a request, so the caller can see its id and method; just the
  // params stay empty.
  EXPECT_TRUE(dynamic_cast<TRequestMessage*>(unknown.get())->Params.IsEmpty());
  auto note = f.Read(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"4"}})");
  auto* n = dynamic_cast<TNotificationMessage*>(note.get());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Params.AsType<TCancelParams>().Id, "4");
  // Numbers are returned as text, and a missing id gives an empty string instead of an exception.
  EXPECT_EQ(TJsonRpcMessageSerializer::GetId(TJsonSerializer::ParseText(R"({"id":42})")), "42");
  EXPECT_EQ(TJsonRpcMessageSerializer::GetId(TJsonSerializer::ParseText(R"({"method":"x"})")), "");
}

TEST(Messages, ErrorsBecomeExceptions) {
  struct Row {
    int32_t code;
    std::string class_name;
    std::string message;
  };
  // The cancel code -32800 maps to a class of its own; the other two codes share the general
  // response error, and their messages come through with nothing added.
  const Row rows[] = {
      {-32800, "EOperationCanceled", "Operation Canceled"},
      {-32602, "EJsonRpcResponseError", "Invalid params. missing field `item`"},
      {-32603, "EJsonRpcResponseError", "No active project."},
  };
  for (const Row& row : rows) {
    // The 17 stands for arbitrary error data, to be found again in the exception below.
    auto error = TResponseError::Create(row.code, row.message, 17);
    try {
      // Rethrowing is the way to inspect the object held by the exception pointer. The narrower
      // type is caught first, since code and data are checked there.
      std::rethrow_exception(error->CreateException());
    } catch (const EJsonRpcResponseError& e) {
      EXPECT_EQ(row.class_name, e.ClassName());
      EXPECT_EQ(e.ErrorCode(), row.code);
      EXPECT_EQ(e.Message(), row.message);
      EXPECT_EQ(e.Data().AsType<int>(), 17);
    } catch (const extension::base::Exception& e) {
      // The canceled case is meant to land here. A response error code that produced the wrong
      // class would land here too and fail on the name.
      EXPECT_EQ(row.class_name, e.ClassName());
      EXPECT_EQ(e.Message(), row.message);
    }
  }
}

}  // namespace messages_test
