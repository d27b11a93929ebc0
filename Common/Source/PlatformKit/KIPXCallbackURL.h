// Building and reading x-callback URLs. Such a URL uses the target app's
// scheme, has "x-callback-url" as its host and the action as its path. The
// callback keys (x-source, then x-success, x-error, x-cancel) lead the
// query, and the action's own parameters follow them.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/URL.h"

// A parameter's value; none writes the bare key.
using KIPXCallbackParameters = std::vector<std::pair<std::string, std::optional<std::string>>>;

// UTF-8 percent-escaping of everything but the unreserved characters.
std::string KIPEscapeURLText(const std::string& text);

// An invalid URL without a scheme.
plat::URL KIPXCallbackURLWithScheme_action_source_successURL_errorURL_cancelURL_parameters(
    const std::string& scheme, const std::string& action, const std::string& source, const plat::URL& successURL,
    const plat::URL& errorURL, const plat::URL& cancelURL, const KIPXCallbackParameters& parameters);
// The query read back: a later key replaces an earlier one; a piece
// without "=" has no value; a key that does not decode is skipped.
std::vector<std::pair<std::string, std::optional<std::string>>> KIPXCallbackURLQueryParameters(const plat::URL& url);
bool KIPIsXCallbackURL(const plat::URL& url);
