// Reads the stand-ins' addresses file for the main job, and says in one
// plain line what is wrong with one it cannot use: missing, unreadable,
// empty, cut short, not JSON, or lacking the addresses the services need.
//
// Any thread; pure apart from reading the file.
#pragma once

#include <optional>
#include <string>

#include "Model/Source/Implementation/KRMRoot.h"

// The social network's upgrade flow as the stand-ins serve it.
struct UpgradeFlowAddresses {
  std::string host;  // "name:port"
  std::string continueUrl;
  std::string sourceTagName;
  std::string sourceTagValue;
};

struct AddressesFile {
  KRMRootServiceSettings settings;
  std::optional<std::string> controlUrl;  // endpoints.control, when named
  // What the control endpoints ask for: the token in the owner-only file
  // controlTokenFile names, when it is named and holds one.
  std::optional<std::string> controlToken;
  std::optional<std::string> crashHost;   // services.crash.hostPort, when named
  std::optional<std::string> webPagesUrl;  // endpoints.webPages: the maker's web pages
  std::optional<UpgradeFlowAddresses> upgradeFlow;  // upgradeFlow, when named whole
};

// The file's addresses, or nullopt with the reason in `why` (a line that
// names the file).
std::optional<AddressesFile> ReadAddressesFile(const std::string& path, std::string* why);
