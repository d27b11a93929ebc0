// How the front ends' answers are read, for the chat and the call API
// clients alike: a response type's parser and response header, the parse
// of an answer's body through the test hooks, and the
// reply that hands a request's answer to its caller as the response type
// it asked for. Stateless; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Completion.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"

template <class Response>
struct KRMDorvanResponseReader {
  static std::shared_ptr<PBGeneratedMessage> parse(const std::vector<uint8_t>& data) {
    return Response::parseFromData_extensionRegistry(data, RellixProtocolBuffers::registry());
  }
  static std::shared_ptr<CPBClientResponseHeader> header(const std::shared_ptr<PBGeneratedMessage>& message) {
    auto response = std::dynamic_pointer_cast<Response>(message);
    if (!response || !response->hasResponseHeader()) return nullptr;
    return response->responseHeader();
  }
};

// An answer's body read by a response type's `parse`, then handed to the
// test hooks' `mutator` where one is set. Null where the body does not
// parse: the caller then judges the answer by its missing header.
template <class Parse, class Bytes, class Mutator>
std::shared_ptr<PBGeneratedMessage> KRMDorvanParsedResponse(const Parse& parse, const Bytes& data,
                                                            const Mutator& mutator) {
  std::shared_ptr<PBGeneratedMessage> response;
  try {
    response = parse(data);
  } catch (const PBException&) {
    response = nullptr;
  }
  if (response && mutator) response = mutator(response);
  return response;
}

// Which answer a typed reply passes on with a failure code: the response
// whenever one was parsed, or none at all.
enum class KRMDorvanResponseForm { kWheneverParsed, kOnSuccessOnly };

// The transport's reply for a caller that asked for `Response`. Lost on
// its way, it answers the caller's own drop code.
template <class Response>
plat::Completion<std::shared_ptr<PBGeneratedMessage>> KRMDorvanTypedReply(
    plat::Completion<std::shared_ptr<Response>> handler,
    KRMDorvanResponseForm form = KRMDorvanResponseForm::kWheneverParsed,
    std::source_location where = std::source_location::current()) {
  const int dropCode = handler.dropCode();
  return plat::Completion<std::shared_ptr<PBGeneratedMessage>>(
      [handler = std::move(handler), form](int32_t code, std::shared_ptr<PBGeneratedMessage> response) mutable {
        if (!handler) return;
        if (code != 0 && form == KRMDorvanResponseForm::kOnSuccessOnly) response = nullptr;
        handler(code, std::dynamic_pointer_cast<Response>(response));
      },
      dropCode, where);
}
