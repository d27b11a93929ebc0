/*
 * Turns H.264 NAL units into RTP payloads and back, and reads the layer data they carry. For
 * sending, an Annex B stream is split into bare units, which are aggregated into a STAP-A or cut
 * into FU-A fragments, with PACSI and scalability SEI units built to go beside them. For
 * receiving, the parsers undo each form and answer false on lengths that do not fit. Builders and
 * parsers share their field order, so a change to one needs the same change in the other.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"

#include <algorithm>

#include "Vyr/Video/H264/PlugIn/Client/VyrH264Bits.h"

namespace {

constexpr uint8_t kForbiddenBit = 0x80;
constexpr uint8_t kNriMask = 0x60;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr size_t kMaxStapUnit = 0xFFFF;
constexpr uint8_t kSeiExtendedByte = 0xFF;
constexpr size_t kMacroblock = 16;

// The bounds come first in each test, so nothing past size is read. At 00 00 00 01 the 3-byte test
// fails on the third byte and the 4-byte test matches. length is written only on a match.
bool StartCodeAt(const uint8_t* d, size_t size, size_t i, size_t* length) {
  if (i + 3 <= size && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
    *length = 3;
    return true;
  }
  if (i + 4 <= size && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) {
    *length = 4;
    return true;
  }
  return false;
}

}  // namespace

std::vector<VyrH264Nal> VyrH264SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<VyrH264Nal> out;
  size_t i = 0;
  size_t sc = 0;
  while (i < size && !StartCodeAt(data, size, i, &sc)) ++i;
  while (i < size) {
    // sc is the length of the start code at i; the search for the next code overwrites it, so
    // begin has to be taken first.
    const size_t begin = i + sc;
    size_t j = begin;
    while (j < size && !StartCodeAt(data, size, j, &sc)) ++j;
    // An H.264 unit does not end in a zero byte, so zeros before the next start code are padding
    // and trimming them loses no data.
    size_t end = j;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) out.emplace_back(data + begin, data + end);
    i = j;
  }
  return out;
}

bool VyrH264StapABuild(const std::vector<VyrH264Nal>& nals, std::vector<uint8_t>* out) {
  if (nals.empty()) return false;
  uint8_t f = 0, nri = 0;
  size_t total = 1;
  for (const VyrH264Nal& n : nals) {
    if (n.empty() || n.size() > kMaxStapUnit) return false;
    f |= n[0] & kForbiddenBit;
    // NRI is compared in place, without a shift. Units starting 0x67 and 0x48 give 0x60, so the
    // aggregate's first byte is 0x60 | 24 = 0x78.
    nri = std::max<uint8_t>(nri, n[0] & kNriMask);
    total += VYR_H264_STAP_SIZE_FIELD + n.size();
  }
  out->clear();
  out->reserve(total);
  out->push_back(static_cast<uint8_t>(f | nri | VYR_H264_NAL_STAP_A));
  for (const VyrH264Nal& n : nals) {
    out->push_back(static_cast<uint8_t>(n.size() >> 8));
    out->push_back(static_cast<uint8_t>(n.size()));
    out->insert(out->end(), n.begin(), n.end());
  }
  return true;
}

// Offsets count from data, and the spans are usable only while that buffer lives. After a false
// return, out may still hold the units read before the bad one.
bool VyrH264StapAParse(const uint8_t* data, size_t size, std::vector<VyrH264NalSpan>* out) {
  out->clear();
  if (size < 1 || VyrH264NalType(data[0]) != VYR_H264_NAL_STAP_A) return false;
  size_t i = 1;
  while (i < size) {
    if (i + VYR_H264_STAP_SIZE_FIELD > size) return false;
    const size_t length = (size_t{data[i]} << 8) | data[i + 1];
    i += VYR_H264_STAP_SIZE_FIELD;
    // Refusing a length of 0 lets callers read the first byte of a span unchecked.
    if (length == 0 || i + length > size) return false;
    out->push_back({i, length});
    i += length;
  }
  return !out->empty();
}

std::vector<std::vector<uint8_t>> VyrH264FuABuild(const VyrH264Nal& nal, size_t maxPayload) {
  std::vector<std::vector<uint8_t>> out;
  // A payload needs room for at least one data byte after its two header bytes; with a chunk of 0
  // the loop below would never advance.
  if (nal.size() < 2 || maxPayload <= VYR_H264_FU_HEADER_SIZE) return out;
  const size_t chunk = maxPayload - VYR_H264_FU_HEADER_SIZE;
  const uint8_t indicator = static_cast<uint8_t>((nal[0] & (kForbiddenBit | kNriMask)) | VYR_H264_NAL_FU_A);
  const uint8_t type = VyrH264NalType(nal[0]);
  // The unit's first byte is not copied: its F and NRI travel in the indicator, its type in the FU
  // header. A 2500-byte unit with maxPayload 1200 leaves 2499 bytes, sent in chunks of 1198, 1198
  // and 103.
  size_t pos = 1;
  while (pos < nal.size()) {
    const size_t n = std::min(chunk, nal.size() - pos);
    std::vector<uint8_t> p;
    p.reserve(n + VYR_H264_FU_HEADER_SIZE);
    uint8_t header = type;
    if (pos == 1) header |= kFuStart;
    if (pos + n == nal.size()) header |= kFuEnd;
    p.push_back(indicator);
    p.push_back(header);
    p.insert(p.end(), nal.begin() + static_cast<std::ptrdiff_t>(pos), nal.begin() + static_cast<std::ptrdiff_t>(pos + n));
    out.push_back(std::move(p));
    pos += n;
  }
  return out;
}

bool VyrH264FuAParse(const uint8_t* data, size_t size, VyrH264FuA* out) {
  if (size <= VYR_H264_FU_HEADER_SIZE || VyrH264NalType(data[0]) != VYR_H264_NAL_FU_A) return false;
  out->start = (data[1] & kFuStart) != 0;
  out->end = (data[1] & kFuEnd) != 0;
  // Undoes the split made by VyrH264FuABuild: the bytes 0x7C 0x85 give 0x60 | 5 = 0x65, the first
  // byte of an IDR slice.
  out->nalHeader = static_cast<uint8_t>((data[0] & (kForbiddenBit | kNriMask)) | VyrH264NalType(data[1]));
  out->dataOffset = VYR_H264_FU_HEADER_SIZE;
  return true;
}

// Each field is masked to its width, so an oversized value cannot spill into its neighbours. The
// top bit of the second byte and the low two bits of the fourth are fixed. With temporalId 2,
// outputFlag 1 and the other flags 0, the fourth byte is 0x40 | 0x04 | 3 = 0x47.
void VyrH264SvcNalHeaderWrite(const VyrH264SvcNalHeader& h, uint8_t out[VYR_H264_SVC_HEADER_SIZE]) {
  out[0] = static_cast<uint8_t>((h.forbiddenBit & 1) << 7 | (h.nalRefIdc & 3) << 5 | (h.nalUnitType & 0x1F));
  out[1] = static_cast<uint8_t>(1 << 7 | (h.idrFlag & 1) << 6 | (h.priorityId & 0x3F));
  out[2] = static_cast<uint8_t>((h.noInterLayerPredFlag & 1) << 7 | (h.dependencyId & 7) << 4 | (h.qualityId & 0xF));
  out[3] = static_cast<uint8_t>((h.temporalId & 7) << 5 | (h.useRefBasePicFlag & 1) << 4 | (h.discardableFlag & 1) << 3 |
                                (h.outputFlag & 1) << 2 | 3);
}

VyrH264Nal VyrH264PacsiBuild(const VyrH264Pacsi& p) {
  VyrH264Nal out(VYR_H264_SVC_HEADER_SIZE);
  VyrH264SvcNalHeader h = p.header;
  h.nalUnitType = VYR_H264_NAL_PACSI;
  h.forbiddenBit = 0;
  VyrH264SvcNalHeaderWrite(h, out.data());
  // T is written as 0, so no DONC follows here, though the parser accepts one.
  out.push_back(static_cast<uint8_t>((p.x & 1) << 7 | (p.y & 1) << 6 | 0 << 5 | (p.a & 1) << 4 | (p.p & 1) << 3 |
                                     (p.c & 1) << 2 | (p.s & 1) << 1 | (p.e & 1)));
  if (p.y) {
    out.push_back(p.tl0PicIdx);
    out.push_back(static_cast<uint8_t>(p.idrPicId >> 8));
    out.push_back(static_cast<uint8_t>(p.idrPicId));
  }
  for (const auto& sei : p.seiNalUnits) {
    out.push_back(static_cast<uint8_t>(sei.size() >> 8));
    out.push_back(static_cast<uint8_t>(sei.size()));
    out.insert(out.end(), sei.begin(), sei.end());
  }
  return out;
}

bool VyrH264PacsiParse(const uint8_t* data, size_t size, VyrH264Pacsi* out) {
  // Fields go into a local first, so a failed parse leaves the caller's value untouched.
  VyrH264Pacsi p;
  if (!VyrH264SvcNalHeaderParse(data, size, &p.header) || p.header.nalUnitType != VYR_H264_NAL_PACSI) return false;
  size_t i = VYR_H264_SVC_HEADER_SIZE;
  if (i >= size) return false;
  const uint8_t flags = data[i++];
  p.x = flags >> 7;
  p.y = (flags >> 6) & 1;
  const uint8_t t = (flags >> 5) & 1;
  p.a = (flags >> 4) & 1;
  p.p = (flags >> 3) & 1;
  p.c = (flags >> 2) & 1;
  p.s = (flags >> 1) & 1;
  p.e = flags & 1;
  if (p.y) {
    if (i + 3 > size) return false;
    p.tl0PicIdx = data[i];
    p.idrPicId = static_cast<uint16_t>(data[i + 1] << 8 | data[i + 2]);
    i += 3;
  }
  // The DONC is not kept, but its two bytes must be stepped over or they would be read as the size
  // of the first SEI unit.
  if (t) {
    if (i + 2 > size) return false;
    i += 2;
  }
  while (i < size) {
    if (i + VYR_H264_STAP_SIZE_FIELD > size) return false;
    const size_t length = (size_t{data[i]} << 8) | data[i + 1];
    i += VYR_H264_STAP_SIZE_FIELD;
    if (length == 0 || i + length > size) return false;
    p.seiNalUnits.emplace_back(data + i, data + i + length);
    i += length;
  }
  *out = std::move(p);
  return true;
}

std::vector<uint8_t> VyrH264ToRbsp(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  unsigned zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    // The count restarts after a dropped byte, so in 00 00 03 00 00 03 both 3s go and four zeros
    // remain.
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

std::vector<uint8_t> VyrH264FromRbsp(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  out.reserve(rbsp.size() + rbsp.size() / 64 + 1);
  unsigned zeros = 0;
  for (uint8_t b : rbsp) {
    // After two zeros, a byte of 0 to 3 could pass for a start code or an escape, so a 3 goes in
    // between: 00 00 01 becomes 00 00 03 01.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

bool VyrH264SeiScan(const std::vector<uint8_t>& rbsp, std::vector<VyrH264SeiMessage>* out) {
  out->clear();
  size_t i = 0;
  // Stop at the trailing bits: a lone 0x80 byte.
  while (i < rbsp.size() && !(rbsp[i] == 0x80 && i + 1 == rbsp.size())) {
    // Type and size are each a sum over bytes: FF 2D reads as 255 + 45 = 300.
    uint32_t type = 0, size = 0;
    while (i < rbsp.size() && rbsp[i] == kSeiExtendedByte) type += rbsp[i++];
    if (i >= rbsp.size()) return false;
    type += rbsp[i++];
    while (i < rbsp.size() && rbsp[i] == kSeiExtendedByte) size += rbsp[i++];
    if (i >= rbsp.size()) return false;
    size += rbsp[i++];
    if (size > rbsp.size() - i) return false;
    VyrH264SeiMessage m;
    m.payloadType = type;
    m.payload.assign(rbsp.begin() + static_cast<std::ptrdiff_t>(i),
                     rbsp.begin() + static_cast<std::ptrdiff_t>(i + size));
    out->push_back(std::move(m));
    i += size;
  }
  return true;
}

// Of the optional blocks only the picture size is switched on. The two zero deltas that close each
// layer stand in for the absent dependency and parameter set blocks, and VyrH264SseiParse expects
// them there.
VyrH264Nal VyrH264SseiBuild(const std::vector<VyrH264SseiLayer>& layers) {
  VyrH264BitWriter w;
  w.Put(0, 1);  // temporal_id_nesting_flag
  w.Put(0, 1);  // priority_layer_info_present_flag
  w.Put(0, 1);  // priority_id_setting_flag
  w.PutUe(layers.empty() ? 0 : static_cast<uint32_t>(layers.size() - 1));
  for (size_t i = 0; i < layers.size(); ++i) {
    const VyrH264SseiLayer& l = layers[i];
    w.PutUe(static_cast<uint32_t>(i));  // layer_id
    w.Put(0, 6);                        // priority_id
    w.Put(0, 1);                        // discardable_flag
    w.Put(l.dependencyId, 3);
    w.Put(l.qualityId, 4);
    w.Put(l.temporalId, 3);
    w.Put(0, 1);  // sub_pic_layer_flag
    w.Put(0, 1);  // sub_region_layer_flag
    w.Put(0, 1);  // iroi_division_info_present_flag
    w.Put(0, 1);  // profile_level_info_present_flag
    w.Put(0, 1);  // bitrate_info_present_flag
    w.Put(0, 1);  // frm_rate_info_present_flag
    w.Put(1, 1);  // frm_size_info_present_flag
    w.Put(0, 1);  // layer_dependency_info_present_flag
    w.Put(0, 1);  // parameter_sets_info_present_flag
    w.Put(0, 1);  // bitstream_restriction_info_present_flag
    w.Put(0, 1);  // exact_inter_layer_pred_flag
    w.Put(0, 1);  // layer_conversion_flag
    w.Put(1, 1);  // layer_output_flag
    // Sizes are sent in macroblocks, rounded up, minus one. A height of 180 gives (180 + 15) / 16
    // - 1 = 11, which the parser turns into 12 * 16 = 192, so a size may read back larger.
    w.PutUe(static_cast<uint32_t>((l.width + kMacroblock - 1) / kMacroblock - 1));
    w.PutUe(static_cast<uint32_t>((l.height + kMacroblock - 1) / kMacroblock - 1));
    w.PutUe(0);  // layer_dependency_info_src_layer_id_delta
    w.PutUe(0);  // parameter_sets_info_src_layer_id_delta
  }
  // The message ends byte-aligned with its own stop bit pattern of zeros.
  while (!w.Aligned()) w.Put(0, 1);
  std::vector<uint8_t> rbsp;
  uint32_t type = VYR_H264_SEI_SCALABILITY_INFO;
  // The size counts bytes before escaping. VyrH264FromRbsp has to run last, over the whole
  // message, because readers remove the escapes before they look at type and size.
  size_t size = w.bytes().size();
  for (; type >= kSeiExtendedByte; type -= kSeiExtendedByte) rbsp.push_back(kSeiExtendedByte);
  rbsp.push_back(static_cast<uint8_t>(type));
  for (; size >= kSeiExtendedByte; size -= kSeiExtendedByte) rbsp.push_back(kSeiExtendedByte);
  rbsp.push_back(static_cast<uint8_t>(size));
  rbsp.insert(rbsp.end(), w.bytes().begin(), w.bytes().end());
  rbsp.push_back(0x80);
  VyrH264Nal nal{VYR_H264_NAL_SEI};
  const std::vector<uint8_t> escaped = VyrH264FromRbsp(rbsp);
  nal.insert(nal.end(), escaped.begin(), escaped.end());
  return nal;
}

bool VyrH264SseiParse(const std::vector<uint8_t>& payload, std::vector<VyrH264SseiLayer>* out) {
  VyrH264BitReader r(payload.data(), payload.size());
  r.Get(1);
  if (r.Get(1) != 0) return false;  // priority layers
  r.Get(1);
  const uint32_t count = r.GetUe() + 1;
  // The cap keeps a corrupt count from driving a long loop, and the loop also ends once the reader
  // runs out of bits.
  if (!r.ok() || count > 2048) return false;
  std::vector<VyrH264SseiLayer> layers;
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    VyrH264SseiLayer l;
    r.GetUe();
    r.Get(6);
    r.Get(1);
    l.dependencyId = static_cast<uint8_t>(r.Get(3));
    l.qualityId = static_cast<uint8_t>(r.Get(4));
    l.temporalId = static_cast<uint8_t>(r.Get(3));
    // Declarators in one statement are evaluated left to right, so the flags are read in stream
    // order. As function arguments they would have no fixed order.
    const uint32_t subPic = r.Get(1), subRegion = r.Get(1), iroi = r.Get(1), profile = r.Get(1), bitrate = r.Get(1),
                   frameRate = r.Get(1), frameSize = r.Get(1), dependency = r.Get(1), paramSets = r.Get(1),
                   restriction = r.Get(1);
    r.Get(1);
    // Any of these would bring further fields that are not read here, and the bits after them
    // would be taken from the wrong place.
    if (subPic || subRegion || iroi) return false;
    const uint32_t conversion = r.Get(1);
    r.Get(1);
    if (conversion) return false;
    if (profile) r.Get(24);
    if (bitrate) r.Get(32), r.Get(32);
    if (frameRate) r.Get(2), r.Get(16);
    if (frameSize) {
      l.width = (r.GetUe() + 1) * kMacroblock;
      l.height = (r.GetUe() + 1) * kMacroblock;
    }
    if (dependency) {
      const uint32_t n = r.GetUe();
      if (n > 2048) return false;
      for (uint32_t k = 0; k < n && r.ok(); ++k) r.GetUe();
    } else {
      r.GetUe();
    }
    if (paramSets) {
      for (int kind = 0; kind < 3 && r.ok(); ++kind) {
        const uint32_t n = r.GetUe() + 1;
        if (n > 256) return false;
        for (uint32_t k = 0; k < n && r.ok(); ++k) r.GetUe();
      }
    } else {
      r.GetUe();
    }
    if (restriction) {
      r.Get(1);
      for (int k = 0; k < 6; ++k) r.GetUe();
    }
    layers.push_back(l);
  }
  // Running short is caught here at the latest, before out is replaced, so the caller does not see
  // half-read layers.
  if (!r.ok()) return false;
  *out = std::move(layers);
  return true;
}

bool VyrH264SseiFromNal(const uint8_t* data, size_t size, std::vector<VyrH264SseiLayer>* out) {
  if (size < 2 || VyrH264NalType(data[0]) != VYR_H264_NAL_SEI) return false;
  std::vector<VyrH264SeiMessage> messages;
  if (!VyrH264SeiScan(VyrH264ToRbsp(data + 1, size - 1), &messages)) return false;
  for (const VyrH264SeiMessage& m : messages) {
    if (m.payloadType == VYR_H264_SEI_SCALABILITY_INFO) return VyrH264SseiParse(m.payload, out);
  }
  return false;
}

bool VyrH264NalLayerIds(const uint8_t* data, size_t size, VyrH264LayerIds* out) {
  if (size < 1) return false;
  const uint8_t type = VyrH264NalType(data[0]);
  if (type != VYR_H264_NAL_PREFIX && type != VYR_H264_NAL_SLICE_EXT && type != VYR_H264_NAL_PACSI) return false;
  VyrH264SvcNalHeader h;
  if (!VyrH264SvcNalHeaderParse(data, size, &h)) return false;
  out->temporalId = h.temporalId;
  out->dependencyId = h.dependencyId;
  out->qualityId = h.qualityId;
  out->idr = h.idrFlag != 0;
  return true;
}

// Looks at a single unit. For a STAP-A, FU-A or PACSI the answer is false whatever it holds, so
// aggregates have to be taken apart first.
bool VyrH264NalIsIntra(const uint8_t* data, size_t size) {
  if (size < 1) return false;
  const uint8_t type = VyrH264NalType(data[0]);
  if (type == VYR_H264_NAL_IDR || type == VYR_H264_NAL_SPS || type == VYR_H264_NAL_PPS ||
      type == VYR_H264_NAL_SUBSET_SPS)
    return true;
  if (type == VYR_H264_NAL_SLICE_EXT || type == VYR_H264_NAL_PREFIX) {
    VyrH264SvcNalHeader h;
    return VyrH264SvcNalHeaderParse(data, size, &h) && h.idrFlag;
  }
  return false;
}
