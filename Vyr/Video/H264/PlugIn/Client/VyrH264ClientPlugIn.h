// The library face of the H.264 plug-ins: its reference-counted
// initialisation (the SDK parts it needs and its log categories) and the
// registration of "H264-SVC" and "H264" with a media session.
//
// Any thread; the count is process-wide.
#pragma once

#include "Vyr/Client/VyrCodecPlugIn.h"

struct VyrClientMediaSession;

bool VyrH264ClientPlugInInitialize();
void VyrH264ClientPlugInUninitialize();
// How many initialisations are in force.
int32_t VyrH264ClientPlugInReferenceCount();

const VyrEncoderPlugIn* VyrH264SvcEncoderPlugInGetTable();
const VyrDecoderPlugIn* VyrH264SvcDecoderPlugInGetTable();

// Registers both tables for "H264-SVC" and for "H264".
void VyrH264ClientPlugInRegister(VyrClientMediaSession* session);
