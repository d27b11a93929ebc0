// Where the social network's first-use (upgrade) web flow starts and how its
// end is recognised: the flow's start address on the network's mobile web
// host, and the continue address it is sent to once the person is a member.
//
// Pure values and functions; any thread.
#pragma once

#include <string>

#include "Platform/Foundation/URL.h"

struct KRAAccountUpgradeSettings {
  std::string host;  // the network's mobile web host, "name[:port]"
  std::string scheme = "https";
  plat::URL continueURL;
  std::string sourceTagName;
  std::string sourceTagValue;
  // The build's own settings unless setCurrent gave others (tests, the stand-ins).
  static KRAAccountUpgradeSettings current();
  static void setCurrent(const KRAAccountUpgradeSettings& settings);
};

// "/app/vexo/oob?continue=...&hl=...&<tag>=<value>", every value
// percent-encoded so that a continue address with its own query, or an odd
// language tag, cannot add or change parameters of the flow.
plat::URL KRAAccountUpgradeFlowURL(const KRAAccountUpgradeSettings& settings, const std::string& language);

// True when `url` is the continue address itself: the same scheme, host and
// port, and its path or one below it. A host that merely begins with the
// continue host ("home.example.com.evil.test") is not it.
bool KRAIsAccountUpgradeContinueURL(const plat::URL& url, const plat::URL& continueURL);
