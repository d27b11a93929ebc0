#include "RellixApp/Source/Demo/AddressesFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"

namespace {

constexpr size_t kMaxBytes = 1 << 20;

// The byte the JSON reader stopped at, from its "... at byte N: ..." text.
std::string stoppedAt(const std::string& error) {
  const std::string marker = "at byte ";
  const size_t at = error.find(marker);
  if (at == std::string::npos) return "";
  size_t end = at + marker.size();
  while (end < error.size() && error[end] >= '0' && error[end] <= '9') ++end;
  return error.substr(at + marker.size(), end - at - marker.size());
}

bool hasString(const plat::Value& json, const std::vector<const char*>& path) {
  const plat::Value* value = &json;
  for (const char* key : path) {
    value = value->isDictionary() ? value->find(key) : nullptr;
    if (!value) return false;
  }
  return value->isString() && !value->stringValue().empty();
}

}  // namespace

std::optional<AddressesFile> ReadAddressesFile(const std::string& path, std::string* why) {
  auto fail = [&](const std::string& text) -> std::optional<AddressesFile> {
    if (why) *why = text;
    return std::nullopt;
  };
  const std::string file = "the addresses file " + path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return fail("there is no addresses file " + path + " (are the stand-ins running?)");
    return fail("cannot read " + file + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return fail(file + " is a folder");
  if (static_cast<size_t>(info.st_size) > kMaxBytes) return fail(file + " is too large to be one");
  const auto text = plat::files::readTextFile(path, kMaxBytes);
  if (!text) return fail("cannot read " + file + ": " + std::strerror(errno ? errno : EIO));
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return fail(file + " is empty");
  std::string error;
  const auto json = plat::JSON::parse(*text, &error);
  if (!json) {
    // The reader runs out of input inside an unfinished value: the file
    // was cut short (a copy or a write that stopped half-way).
    const std::string at = stoppedAt(error);
    if (error.find("end of input") != std::string::npos ||
        (!at.empty() && std::stoul(at) >= text->find_last_not_of(" \t\r\n") + 1)) {
      return fail(file + " is cut short: its JSON stops after " + std::to_string(text->size()) + " bytes");
    }
    return fail(file + " is not JSON" + (at.empty() ? std::string() : " (it goes wrong at byte " + at + ")"));
  }
  if (!json->isDictionary()) return fail(file + " holds JSON but not the object of addresses the stand-ins write");
  std::vector<std::string> missing;
  const std::pair<const char*, std::vector<const char*>> needed[] = {
      {"services.frontend.hostPort", {"services", "frontend", "hostPort"}},
      {"services.oauth.hostPort", {"services", "oauth", "hostPort"}},
      {"oauth.clientId", {"oauth", "clientId"}},
      {"caCertificate", {"caCertificate"}},
  };
  for (const auto& [name, keys] : needed) {
    if (!hasString(*json, keys)) missing.push_back(name);
  }
  if (missing.size() == std::size(needed)) {
    return fail(file + " names none of the services (it wants services, oauth and caCertificate, as the stand-ins write them)");
  }
  if (!missing.empty()) {
    std::string list;
    for (size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + missing[i];
    return fail(file + " lacks " + list);
  }
  AddressesFile addresses;
  if (!KRMRootServiceSettings::fromStandinsAddressesFile(path, &addresses.settings)) {
    return fail("cannot use " + file);
  }
  if (hasString(*json, {"endpoints", "control"})) {
    addresses.controlUrl = json->find("endpoints")->find("control")->stringValue();
  }
  if (hasString(*json, {"controlTokenFile"})) {
    if (auto token = plat::files::readTextFile(json->find("controlTokenFile")->stringValue(), 4096)) {
      const std::string line = token->substr(0, token->find_first_of("\r\n"));
      if (!line.empty()) addresses.controlToken = line;
    }
  }
  if (hasString(*json, {"endpoints", "webPages"})) {
    addresses.webPagesUrl = json->find("endpoints")->find("webPages")->stringValue();
  }
  if (hasString(*json, {"upgradeFlow", "host"}) && hasString(*json, {"upgradeFlow", "continueUrl"}) &&
      hasString(*json, {"upgradeFlow", "sourceTag", "name"}) && hasString(*json, {"upgradeFlow", "sourceTag", "value"})) {
    const auto* flow = json->find("upgradeFlow");
    addresses.upgradeFlow = UpgradeFlowAddresses{flow->find("host")->stringValue(), flow->find("continueUrl")->stringValue(),
                                                 flow->find("sourceTag")->find("name")->stringValue(),
                                                 flow->find("sourceTag")->find("value")->stringValue()};
  }
  if (hasString(*json, {"services", "crash", "hostPort"})) {
    addresses.crashHost = json->find("services")->find("crash")->find("hostPort")->stringValue();
  }
  return addresses;
}
