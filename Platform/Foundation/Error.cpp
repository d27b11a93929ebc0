#include "Platform/Foundation/Error.h"

#include <cstring>

namespace plat {

Error Error::posixError(int errnoValue) {
  return Error(kPOSIXErrorDomain, errnoValue, Dictionary{{kLocalizedDescriptionKey, Value(std::strerror(errnoValue))}});
}

std::string Error::localizedDescription() const {
  auto it = userInfo_.find(kLocalizedDescriptionKey);
  if (it != userInfo_.end() && it->second.isString()) return *it->second.stringIf();
  return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string Error::description() const {
  return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() +
         "\" UserInfo=" + Value(userInfo_).description();
}

Value Error::asValue() const {
  return Value(Dictionary{{"domain", Value(domain_)}, {"code", Value(code_)}, {"userInfo", Value(userInfo_)}});
}

Error Error::fromValue(const Value& value) {
  const Value* domain = value.find("domain");
  const Value* code = value.find("code");
  const Value* userInfo = value.find("userInfo");
  if (!domain || !domain->isString()) return Error();
  return Error(*domain->stringIf(), code ? code->int64Value() : 0, userInfo ? userInfo->dictionaryValue() : Dictionary());
}

}  // namespace plat
