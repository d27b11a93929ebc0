// libFuzzer target for the parser (built by tools/fuzz-protobuf.sh): any
// input either parses, writes and re-reads to the same message, or ends in
// the runtime's named exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ProtocolBuffers/ProtocolBuffers.h"
#include "ProtocolBuffers/descriptor.rpb.h"
#include "tests/ProtocolBuffers/TestStreams.h"
#include "tests/ProtocolBuffers/unittest.rpb.h"

namespace {

template <class T>
void Check(const uint8_t* data, size_t size, const PBExtensionRegistry* registry) {
  std::shared_ptr<T> m;
  try {
    m = T::message();
    m->mergeFromData_extensionRegistry(data, size, registry);
  } catch (const PBException&) {
    return;
  }
  std::vector<uint8_t> written = m->data();
  if (written.size() != m->serializedSize()) abort();
  auto again = T::parseFromData_extensionRegistry(written, registry);
  // Bytes, not isEqual: a NaN value is unequal to itself.
  if (again->data() != written) abort();
  (void)m->description();
  (void)m->isInitialized();
  m->mergeFrom(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PBExtensionRegistry* registry = TSTUnittestRoot::extensionRegistry();
  Check<TSTAllTypes>(data, size, registry);
  Check<TSTAllTypes>(data, size, nullptr);
  Check<TSTPacked>(data, size, nullptr);
  Check<TSTRecursive>(data, size, nullptr);
  Check<PBFileDescriptorSet>(data, size, nullptr);
  try {
    auto set = PBUnknownFieldSet::unknownFieldSet();
    set->mergeFromData(std::vector<uint8_t>(data, data + size));
    if (set->data().size() != set->serializedSize()) abort();
  } catch (const PBException&) {
  }
  // The same input from a stream source, split by its first byte.
  if (size > 0) {
    std::shared_ptr<TSTAllTypes> fromMemory;
    try {
      fromMemory = TSTAllTypes::parseFromData_extensionRegistry(std::vector<uint8_t>(data, data + size), registry);
    } catch (const PBException&) {
    }
    auto source = std::make_shared<ChunkedInputStream>(std::vector<uint8_t>(data, data + size),
                                                       std::vector<size_t>{1 + data[0] % 17u});
    try {
      PBCodedInputStream input(source);
      auto fromStream = TSTAllTypes::parseFromCodedInputStream_extensionRegistry(input, registry);
      input.checkLastTagWas(0);
      if (!fromMemory || fromStream->data() != fromMemory->data()) abort();
    } catch (const PBException&) {
      if (fromMemory) abort();
    }
  }
  return 0;
}
