// Extension values of a message: kept by field number, with the extension
// used for each number.
#include <algorithm>

#include "ProtocolBuffers/PBCodedOutputStream.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBExtensionField.h"
#include "ProtocolBuffers/PBGeneratedMessage.h"

void PBGeneratedMessage::ensureExtensionIsRegistered(const PBExtensionField* extension) {
  if (extension == nullptr || extension->containingType() != descriptor_) PBRaise(NSInvalidArgumentException, "%s", "");
  extensions().registry[extension->fieldNumber()] = extension;
}

std::shared_ptr<PBObject> PBGeneratedMessage::getExtension(const PBExtensionField* extension) {
  ensureExtensionIsRegistered(extension);
  auto& values = extensions().values;
  auto it = values.find(extension->fieldNumber());
  if (it != values.end()) return it->second;
  if (extension->isRepeated() || !PBDataTypeIsMessage(extension->dataType())) return extension->defaultValue();
  auto message = extension->descriptor().msgClass()->create();
  setExtension_value(extension, message);
  return message;
}

bool PBGeneratedMessage::hasExtension(const PBExtensionField* extension) const {
  if (extension == nullptr || !extensionsIfAny()) return false;
  return extensionsIfAny()->values.count(extension->fieldNumber()) != 0;
}

void PBGeneratedMessage::setExtension_value(const PBExtensionField* extension, std::shared_ptr<PBObject> value) {
  ensureExtensionIsRegistered(extension);
  if (extension->isRepeated()) PBRaise(NSInvalidArgumentException, "Must call addExtension() for repeated types.");
  // A missing value would be written as garbage; the map never holds none.
  if (!value) PBRaise(NSInvalidArgumentException, "*** setObjectForKey: object cannot be nil");
  extensions().values[extension->fieldNumber()] = std::move(value);
}

void PBGeneratedMessage::addExtension_value(const PBExtensionField* extension, std::shared_ptr<PBObject> value) {
  ensureExtensionIsRegistered(extension);
  if (!extension->isRepeated()) PBRaise(NSInvalidArgumentException, "Must call setExtension() for singular types.");
  if (!value) PBRaise(NSInvalidArgumentException, "*** addObject: object cannot be nil");
  auto& slot = extensions().values[extension->fieldNumber()];
  if (!slot) slot = PBMutableArray::arrayWithValueType(PBArrayValueTypeObject);
  static_cast<PBMutableArray&>(*slot).addObject(std::move(value));
}

void PBGeneratedMessage::setExtension_index_value(const PBExtensionField* extension, uint32_t index,
                                                  std::shared_ptr<PBObject> value) {
  ensureExtensionIsRegistered(extension);
  if (!extension->isRepeated()) PBRaise(NSInvalidArgumentException, "Must call setExtension() for singular types.");
  auto& values = extensions().values;
  auto it = values.find(extension->fieldNumber());
  if (it == values.end() || !it->second) return;
  static_cast<PBMutableArray&>(*it->second).replaceObjectAtIndex_withObject(index, std::move(value));
}

void PBGeneratedMessage::clearExtension(const PBExtensionField* extension) {
  ensureExtensionIsRegistered(extension);
  extensions().values.erase(extension->fieldNumber());
}

std::vector<const PBExtensionField*> PBGeneratedMessage::extensionsCurrentlySet() const {
  std::vector<const PBExtensionField*> out;
  if (!extensionsIfAny()) return out;
  for (const auto& [number, extension] : extensionsIfAny()->registry) {
    if (extensionsIfAny()->values.count(number) != 0) out.push_back(extension);
  }
  return out;
}

std::vector<const PBExtensionField*> PBGeneratedMessage::sortedExtensionsInUse() const {
  std::vector<const PBExtensionField*> out;
  if (!extensionsIfAny()) return out;
  for (const auto& [number, value] : extensionsIfAny()->values) {
    auto it = extensionsIfAny()->registry.find(number);
    out.push_back(it == extensionsIfAny()->registry.end() ? nullptr : it->second);
  }
  return out;
}

void PBGeneratedMessage::writeExtensionsToCodedOutputStream_range(PBCodedOutputStream& output,
                                                                  const PBExtensionRange& range) const {
  if (!extensionsIfAny()) return;
  for (auto it = extensionsIfAny()->values.lower_bound(static_cast<int32_t>(std::min<uint32_t>(range.start(), INT32_MAX)));
       it != extensionsIfAny()->values.end(); ++it) {
    uint32_t number = static_cast<uint32_t>(it->first);
    if (number < range.start()) continue;
    if (number >= range.end()) break;
    auto reg = extensionsIfAny()->registry.find(it->first);
    if (reg == extensionsIfAny()->registry.end()) continue;
    reg->second->writeValue_includingTagToCodedOutputStream(it->second, output);
  }
}

uint32_t PBGeneratedMessage::extensionsSerializedSize() const {
  if (!extensionsIfAny()) return 0;
  uint32_t size = 0;
  const auto& ranges = descriptor_->extensionRanges();
  const Extensions& extensions = *extensionsIfAny();
  auto inRange = [&ranges](uint32_t n) {
    for (const PBExtensionRange& r : ranges) {
      if (r.start() <= n && n < r.end()) return true;
    }
    return false;
  };
  // Most messages with an extension have just the one: no walk.
  if (extensions.values.size() == 1 && extensions.registry.size() == 1) {
    const auto& [number, value] = *extensions.values.begin();
    const auto& [registered, field] = *extensions.registry.begin();
    if (registered != number || !inRange(static_cast<uint32_t>(number))) return 0;
    return field->computeSerializedSizeIncludingTag(value);
  }
  // Both maps are ordered by number, so one walk along the registry finds
  // every value's field without a search per value.
  auto reg = extensions.registry.begin();
  const auto regEnd = extensions.registry.end();
  for (const auto& [number, value] : extensions.values) {
    // Only what the writer writes: an extension outside every range (a
    // hand-made record) would otherwise leave zero bytes at the end of data().
    if (!inRange(static_cast<uint32_t>(number))) continue;
    while (reg != regEnd && reg->first < number) ++reg;
    if (reg == regEnd) break;
    if (reg->first == number) size += reg->second->computeSerializedSizeIncludingTag(value);
  }
  return size;
}
