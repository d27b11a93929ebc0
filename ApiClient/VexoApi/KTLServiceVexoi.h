// The service of the social network's internal API: a JSON-RPC service
// (KTLService) that knows the API version and the two endpoint URLs on the
// API front end (the host is a build setting). The social-network API client
// of the model replaces them, and sets the authorizer, before its calls.
#pragma once

#include <memory>

#include "ApiClient/KTLService.h"

class KTLServiceVexoi : public KTLService {
 public:
  static constexpr const char* kAPIVersion = "devfullrestricted2";

  KTLServiceVexoi();
  static std::shared_ptr<KTLServiceVexoi> init() { return std::make_shared<KTLServiceVexoi>(); }
};
