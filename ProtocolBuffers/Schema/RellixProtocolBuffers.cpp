#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"

#include "ProtocolBuffers/PBExtensionRegistry.h"
#include "ProtocolBuffers/Schema/EMGeoCoordinatesItem.rpb.h"
#include "ProtocolBuffers/Schema/EMImageObjectItem.rpb.h"
#include "ProtocolBuffers/Schema/EMPlaceItem.rpb.h"
#include "ProtocolBuffers/Schema/EMPostalAddressItem.rpb.h"
#include "ProtocolBuffers/Schema/EMVexoPhotoItem.rpb.h"

const PBExtensionRegistry* RellixProtocolBuffers::registry() {
  // The roots' own registries depend on the order in which the files were
  // loaded; this one is built from the extensions themselves, once, and is
  // only read afterwards. A function-local static is initialised exactly once
  // even when several threads ask at the same time.
  static const PBExtensionRegistry* const registry = [] {
    auto* r = new PBExtensionRegistry();  // lives for the process
    r->addExtension(EMVexoPhoto::vexoPhoto());
    r->addExtension(EMImageObject::imageObject());
    r->addExtension(EMPlace::place());
    r->addExtension(EMGeoCoordinates::geoCoordinates());
    r->addExtension(EMPostalAddress::postalAddress());
    return r;
  }();
  return registry;
}
