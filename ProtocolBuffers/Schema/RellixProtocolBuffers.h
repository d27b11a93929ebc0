// The application's extension registry: the five embed-item extensions (the
// social-network photo, image, place, coordinates and postal address). Every
// parse of chat API and call API responses, push batches, stored events and
// call-statistics files is given this registry, so that the photos in message
// attachments are read as photos and not left among the unknown fields.
// Thread context: built once under a run-once guard on first use, from any
// thread; read-only afterwards.
#pragma once

class PBExtensionRegistry;

class RellixProtocolBuffers {
 public:
  static const PBExtensionRegistry* registry();
};
