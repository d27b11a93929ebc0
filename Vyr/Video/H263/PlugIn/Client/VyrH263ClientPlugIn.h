// The H.263 client plug-in library: its reference-counted start and end
// (the trackers it uses, both codec cores, its log categories), and the two
// plug-in tables the owner registers with a media session under
// VYR_H263_PLUGIN_NAME.
//
// Start and end are thread-safe; the tables are constant.
#pragma once

#include <cstdint>

#include "Vyr/Client/VyrCodecPlugIn.h"

struct VyrClientMediaSession;

// The codec name the session's registry and the peers' descriptions use.
constexpr const char* VYR_H263_PLUGIN_NAME = "H263";

enum VyrH263PayloadType : uint32_t {
  VYR_H263_PAYLOAD_1996 = 0,
  VYR_H263_PAYLOAD_PLUS = 1,
};
// "H.263-1996" or "H.263+"; any other value stops the program.
const char* VyrH263PayloadTypeGetName(uint32_t payloadType);

// False when a part could not start (the cores missing from libavcodec);
// what had started is undone.
bool VyrH263ClientPlugInInitialize();
void VyrH263ClientPlugInUninitialize();

const VyrEncoderPlugIn* VyrH263EncoderPlugInGetTable();
const VyrDecoderPlugIn* VyrH263DecoderPlugInGetTable();

// Registers both tables with `session` under VYR_H263_PLUGIN_NAME.
void VyrH263ClientPlugInRegister(VyrClientMediaSession* session, void* userData);
