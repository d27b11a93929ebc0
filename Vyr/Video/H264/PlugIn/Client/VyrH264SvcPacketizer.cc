/*
 * Packs an encoded frame layer by layer and hands each payload to the send callback with its
 * attributes. For each layer the TL0PICIDX is checked first, then a LayerBuilder groups the NAL
 * units into packets under the payload limit, and the send loop adds the PACSI and fills in the
 * packet info. The packetizer record carries the last TL0PICIDX and the byte count from frame to
 * frame, so frames must come in coding order.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcPacketizer.h"

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderRates.h"

namespace {

enum FrameType { kFrameHigherTemporal = 0, kFrameBaseTemporal = 1, kFrameIntra = 3 };

// One byte of STAP-A header, then each unit behind its size field: units of 10 and 20 bytes make 1
// + 12 + 22 = 35.
size_t StapSize(const std::vector<VyrH264Nal>& units) {
  size_t total = 1;
  for (const auto& u : units) total += VYR_H264_STAP_SIZE_FIELD + u.size();
  return total;
}

// The vectors run in parallel: entry k of one describes entry k of the other, so each push goes to
// both.
struct LayerPackets {
  std::vector<std::vector<VyrH264Nal>> aggregates;  // each: units of one packet (STAP-A or single)
  std::vector<bool> fragment;                        // the entry is one FU-A fragment in units[0]
};

// Packs one layer's units greedily in the order given: they gather in pending_ until the next
// group no longer fits. Good for one layer only, as Finish closes the last packet and moves the
// result out.
class LayerBuilder {
 public:
  LayerBuilder(size_t limit, bool svc, bool singleNalMode) : limit_(limit), svc_(svc), single_(singleNalMode) {}

  void Add(const VyrH264Nal& unit) { AddSlice(VyrH264Nal{}, unit); }

  // A prefix NAL unit travels in the packet of the slice it describes.
  void AddSlice(const VyrH264Nal& prefix, const VyrH264Nal& unit) {
    // Each unit becomes a packet of its own here, whatever its size, and the prefix does too.
    if (single_) {
      Close();
      if (!prefix.empty()) {
        out_.aggregates.push_back({prefix});
        out_.fragment.push_back(false);
      }
      out_.aggregates.push_back({unit});
      out_.fragment.push_back(false);
      return;
    }
    std::vector<VyrH264Nal> group;
    if (!prefix.empty()) group.push_back(prefix);
    group.push_back(unit);
    std::vector<VyrH264Nal> next = pending_;
    next.insert(next.end(), group.begin(), group.end());
    if (Fits(next)) {
      pending_ = std::move(next);
      return;
    }
    // Has to come before the new group is placed, or units gathered earlier would go out after it.
    Close();
    if (Fits(group)) {
      pending_ = std::move(group);
      return;
    }
    // Too large even for a packet of its own: the prefix goes ahead alone and only the slice is
    // cut. pending_ stays empty, so the next unit opens a new packet.
    if (!prefix.empty()) {
      out_.aggregates.push_back({prefix});
      out_.fragment.push_back(false);
    }
    for (auto& piece : VyrH264FuABuild(unit, limit_)) {
      out_.aggregates.push_back({std::move(piece)});
      out_.fragment.push_back(true);
    }
  }

  LayerPackets Finish() {
    Close();
    return std::move(out_);
  }

 private:
  // A lone unit goes as a single NAL unit packet; an SVC packet of more
  // than one unit carries a PACSI too (written when the layer is done).
  bool Fits(const std::vector<VyrH264Nal>& units) const {
    if (!svc_ && units.size() == 1) return units[0].size() <= limit_;
    // Room for a PACSI and its size field is kept even for a single unit, because
    // VyrH264SvcPacketizeFrame adds one to each SVC packet that is not a fragment. Without it the
    // finished payload could exceed limit_.
    return StapSize(units) + (svc_ ? VYR_H264_STAP_SIZE_FIELD + kPacsiSize : 0) <= limit_;
  }
  void Close() {
    if (pending_.empty()) return;
    out_.aggregates.push_back(std::move(pending_));
    out_.fragment.push_back(false);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    pending_.clear();
  }
  static constexpr size_t kPacsiSize = VYR_H264_SVC_HEADER_SIZE + 1 + 3;
  size_t limit_;
  bool svc_;
  bool single_;
  std::vector<VyrH264Nal> pending_;
  LayerPackets out_;
};

}  // namespace

int32_t VyrH264SvcPacketizerMode(const VyrH264SvcPacketizer& p) {
  // An explicit mode stands even where it clashes with svc; VyrH264SvcPacketizeFrame refuses that
  // pair.
  if (p.packetizationMode != VYR_H264_PACKETIZATION_AUTO) return p.packetizationMode;
  return p.svc ? VYR_H264_PACKETIZATION_NON_INTERLEAVED : VYR_H264_PACKETIZATION_SINGLE_NAL;
}

size_t VyrH264SvcPacketizerIntraOverhead(const VyrH264SvcPacketizer& p, const VyrH264SvcCodedFrame& frame) {
  // In this mode the sets travel in packets of their own and take no room from the first slice.
  if (VyrH264SvcPacketizerMode(p) == VYR_H264_PACKETIZATION_SINGLE_NAL) return 0;
  size_t total = 0;
  for (const auto& ps : frame.parameterSets) total += ps.size() + VYR_H264_STAP_SIZE_FIELD;
  // Same condition as where VyrH264SvcPacketizeFrame adds the SEI; change both together, or this
  // figure no longer matches what is sent.
  if ((p.svc || p.includeScalabilitySei) && !p.scalabilitySei.empty())
    total += p.scalabilitySei.size() + VYR_H264_STAP_SIZE_FIELD;
  return total;
}

VyrH264PacketizeResult VyrH264SvcPacketizeFrame(VyrH264SvcPacketizer* p, const VyrH264SvcCodedFrame& frame,
                                                uint32_t timestampIncrement, VyrTime captureTime,
                                                const VyrH264SendPayload& send) {
  const int32_t mode = VyrH264SvcPacketizerMode(*p);
  if (mode == VYR_H264_PACKETIZATION_SINGLE_NAL && p->svc) {
    VyrLog(kVyrH264SvcEncoderPlugIn, VYR_LOG_ERROR, "Packetization mode 0 not supported for non-AVC streams");
    return VYR_H264_PACKETIZE_MODE_UNSUPPORTED;
  }
  VyrH264PacketizeResult result = VYR_H264_PACKETIZE_SENT;
  bool firstPacketOfFrame = true;
  // Zeroed after the first send, so the frame's other packets add nothing to the timestamp.
  uint32_t pendingIncrement = timestampIncrement;
  int currentFrameType = -1;

  // The last layer that has packets carries the marker.
  size_t lastLayer = 0;
  for (size_t i = 0; i < frame.layers.size(); ++i) {
    if (!frame.layers[i].slices.empty()) lastLayer = i;
  }

  for (size_t li = 0; li < frame.layers.size(); ++li) {
    const VyrH264SvcCodedLayer& layer = frame.layers[li];
    if (layer.slices.empty()) continue;
    // The TL0PICIDX runs one up per base temporal frame and stays within one.
    // A core that breaks the run would leave the receiver's TL0 checks
    // waiting forever, so its layer is dropped and an intra frame restarts it.
    uint8_t expected = p->lastTl0;
    // An intra frame may start the run at any value. Otherwise, with lastTl0 at 7, the first layer
    // of a base temporal frame must carry 8 and its further layers 8 too, as must the higher
    // temporal frames after it. The cast wraps 255 to 0.
    if (firstPacketOfFrame && frame.intra) {
      expected = layer.tl0PicIdx;
    } else if (firstPacketOfFrame && layer.temporalId == 0) {
      expected = static_cast<uint8_t>(p->lastTl0 + 1);
    }
    if (layer.tl0PicIdx != expected) {
      VyrLog(kVyrH264SvcEncoderPlugIn, VYR_LOG_ERROR,
             "Layer %u carries tl0PicIdx %u where %u was due: dropping its packets and requesting Intra.",
             static_cast<unsigned>(layer.spatialLayer), static_cast<unsigned>(layer.tl0PicIdx),
             static_cast<unsigned>(expected));
      // lastTl0 is left alone, and if nothing of the frame has been sent yet, the next layer is
      // checked as its first. The result keeps this value even when later layers do go out.
      result = VYR_H264_PACKETIZE_TL0_BROKEN;
      continue;
    }
    p->lastTl0 = expected;
    const int frameType = frame.intra ? kFrameIntra : layer.temporalId == 0 ? kFrameBaseTemporal : kFrameHigherTemporal;
    if (currentFrameType < 0) currentFrameType = frameType;

    LayerBuilder builder(p->maxPacketPayload, p->svc, mode == VYR_H264_PACKETIZATION_SINGLE_NAL);
    for (size_t si = 0; si < layer.slices.size(); ++si) {
      // Parameter sets and SEI go into the builder ahead of the first slice, so they share its
      // packet if they fit and precede it if not.
      if (si == 0 && firstPacketOfFrame && frame.intra) {
        for (const auto& ps : frame.parameterSets) builder.Add(ps);
        if ((p->svc || p->includeScalabilitySei) && !p->scalabilitySei.empty()) {
          builder.Add(p->scalabilitySei);
          p->includeScalabilitySei = true;
        }
      }
      builder.AddSlice(layer.slices[si].prefix, layer.slices[si].slice);
    }
    LayerPackets packets = builder.Finish();

    for (size_t k = 0; k < packets.aggregates.size(); ++k) {
      std::vector<VyrH264Nal>& units = packets.aggregates[k];
      const bool firstOfLayer = k == 0;
      const bool lastOfLayer = k + 1 == packets.aggregates.size();
      std::vector<uint8_t> payload;
      // A fragment is already a complete payload and gets no PACSI.
      if (packets.fragment[k]) {
        payload = std::move(units[0]);
      } else if (p->svc && units.size() > 0) {
        VyrH264Pacsi pacsi;
        VyrH264PacsiInitialize(&pacsi);
        // The PACSI takes the NAL header of the prefix (or the slice) it leads.
        const VyrH264Nal* lead = nullptr;
        for (const auto& u : units) {
          const uint8_t t = VyrH264NalType(u[0]);
          if (t == VYR_H264_NAL_PREFIX || t == VYR_H264_NAL_SLICE_EXT) {
            lead = &u;
            break;
          }
        }
        VyrH264SvcNalHeader h;
        // A packet holding only parameter sets or SEI has no unit to copy from, so the header is
        // made up from the layer's own fields.
        if (!lead || !VyrH264SvcNalHeaderParse(lead->data(), lead->size(), &h)) {
          h = VyrH264SvcNalHeader{};
          h.nalRefIdc = 3;
          h.idrFlag = frame.intra;
          h.dependencyId = layer.dependencyId;
          h.qualityId = layer.qualityId;
          h.temporalId = layer.temporalId;
          h.outputFlag = 1;
        }
        VyrH264PacsiCopyHeader(&pacsi, h);
        pacsi.x = 1;
        pacsi.y = 1;
        pacsi.a = frame.intra;
        pacsi.c = frame.intra;
        pacsi.s = firstOfLayer;
        pacsi.e = lastOfLayer;
        pacsi.tl0PicIdx = layer.tl0PicIdx;
        pacsi.idrPicId = layer.idrPicId;
        // The insertion can move the units and leave lead dangling; h is a copy by now, so lead
        // must not be used from here on.
        units.insert(units.begin(), VyrH264PacsiBuild(pacsi));
        VyrH264StapABuild(units, &payload);
      } else if (units.size() == 1) {
        payload = std::move(units[0]);
      } else {
        VyrH264StapABuild(units, &payload);
      }
      if (payload.size() > p->maxPacketPayload) {
        VyrLog(kVyrH264SvcEncoderPlugIn, VYR_LOG_WARNING,
               "NAL unit of %lu bytes sent whole: packetization mode 0 has no fragments",
               static_cast<unsigned long>(payload.size()));
      }
      VyrEncoderPacketInfo info;
      info.timestampIncrement = pendingIncrement;
      info.marker = li == lastLayer && lastOfLayer;
      // The test for spatialLayer below 3 must precede the lookup, as the array has three entries.
      // With the default flags only spatial layer 0 at temporal levels 0 and 1 is protected.
      info.fec = layer.temporalId < 2 && layer.spatialLayer < 3 && p->fecPerSpatialLayer[layer.spatialLayer];
      info.fecEnd = info.fec && lastOfLayer;
      info.captureTime = captureTime;
      // Every SVC packet is kept for a retransmission: the receiver asks for
      // a higher level's lost packet while its picture may still be shown.
      info.cache = p->svc;
      const bool intraStart = frame.intra && firstPacketOfFrame;
      info.intra = frame.intra;
      // Each payload is one whole NAL unit in this mode, so the mark can follow the unit itself
      // and not the whole frame.
      if (mode == VYR_H264_PACKETIZATION_SINGLE_NAL)
        info.intra = frame.intra && VyrH264NalIsIntra(payload.data(), payload.size());
      info.intraStart = intraStart;
      const VyrH264PacketClass cls =
          VyrH264SvcPacketClassify(layer.spatialLayer, layer.temporalId, p->sourceType, intraStart);
      info.priority = cls.priority;
      info.dropCategory = cls.dropCategory;
      // The flags are cleared only after this call, which needs their first-packet values, and
      // whatever number of bytes it returns.
      const uint32_t sent = send(payload, info, firstPacketOfFrame);
      pendingIncrement = 0;
      firstPacketOfFrame = false;
      p->sentBytes += sent;
      VyrLog(kVyrH264SvcEncoderPlugIn, VYR_LOG_DEBUG,
             "Send SVC -- Layer:%i t:%i d:%i q:%i tl0:%i Len:%li (%li) cache:%s clear:%s fec:%s", layer.spatialLayer,
             layer.temporalId, layer.dependencyId, layer.qualityId, layer.tl0PicIdx,
             static_cast<long>(payload.size()), static_cast<long>(sent), info.cache ? "true" : "false",
             intraStart ? "true" : "false", info.fec ? "true" : "false");
      if (frame.intra) VyrLog(kVyrH264SvcEncoderPlugIn, VYR_LOG_DEBUG, "I-packet sent.");
    }
  }
  return result;
}
