// The H.263 decoder plug-in: packets handed over by the receiver's thread
// are parsed (RFC 4629) and queued; the plug-in's own thread ("H263 Decoder
// (source %u)") caches and reassembles them into pictures, decodes each
// with the codec core and delivers the frames to the receiver.
//
// The receiver's thread, which every source shares, never waits here: a
// packet that finds the queue full is dropped, and the decoder thread goes
// on from the next intra picture, which is asked for. The reassembler and
// the core belong to the decoder thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/Sdk/VyrQueue.h"
#include "Vyr/Sdk/VyrThread.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Core.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263Reassembler.h"

constexpr size_t VYR_H263_DECODER_QUEUE_SIZE = 256;

struct VyrH263QueuedPacket {
  VyrRtpHeader header;
  VyrH263ReceivedPacket packet;
  bool isIntra = false;
};

struct VyrH263DecoderPlugIn : VyrDecoder {
  VyrClientSourceDescription source;
  void* userData = nullptr;
  uint32_t outputFormat = VYR_MEDIA_FORMAT_I420;
  std::atomic<uint32_t> intraPacketsQueued{0};
  // Packets were dropped at a full queue: the next one popped starts the
  // wait for an intra picture.
  std::atomic<bool> queueOverflowed{false};
  std::atomic<uint32_t> packetsDropped{0};
  VyrQueue<VyrH263QueuedPacket> queue{VYR_H263_DECODER_QUEUE_SIZE};
  VyrH263DecoderCore core;
  std::optional<VyrH263Reassembler> reassembler;
  std::unique_ptr<VyrThread> thread;
};

VyrDecoder* VyrH263DecoderPlugInNew(const VyrClientSourceDescription& source, const VyrClientFormat& media,
                                    VyrClientReceiver* receiver, void* userData);
void VyrH263DecoderPlugInDelete(VyrDecoder* decoder);
void VyrH263DecoderPlugInProcessPacket(VyrDecoder* decoder, const VyrRtpHeader& header,
                                       const std::vector<uint8_t>& payload);
int32_t VyrH263DecoderPlugInQueryCore(VyrDecoder* decoder);
// Asks the receiver for an intra frame unless an intra packet waits in the
// queue (it may be the answer to the last request); whether it asked.
bool VyrH263DecoderPlugInRequestIntra(VyrH263DecoderPlugIn* decoder);
