// The codec plug-ins every video channel registers with its media session:
// one entry per codec name, decoder and encoder. A codec library adds its
// entry once per process; a channel made later registers it.
//
// Thread-safe; entries are added at start-up and read on the signalling
// thread.
#pragma once

#include <string>
#include <vector>

#include "Vyr/Client/VyrCodecPlugIn.h"

namespace corvid {

struct VyrVideoCodecPlugIn {
  std::string name;  // "H264-SVC", "H264", "H263", ...
  const VyrDecoderPlugIn* decoder = nullptr;
  void* decoder_data = nullptr;
  const VyrEncoderPlugIn* encoder = nullptr;
  void* encoder_data = nullptr;
};

// A name added again replaces the entry before.
void VyrVideoCodecPlugInsAdd(const VyrVideoCodecPlugIn& plugIn);
void VyrVideoCodecPlugInsRemove(const std::string& name);
std::vector<VyrVideoCodecPlugIn> VyrVideoCodecPlugInsAll();

}  // namespace corvid
