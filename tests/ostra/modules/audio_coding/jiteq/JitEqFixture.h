// A JitEq instance with its memory and packet buffer, plus small decoders
// for the tests. One fixture per test, used on the test's thread.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "ostra/codecs/g711/g711_interface.h"
#include "ostra/modules/audio_coding/jiteq/jiteq.h"

namespace jiteq_test {

// Owns the memory that a JitEq works in and runs the whole setup in its constructor: assign,
// attach the packet buffer, then initialise. Results are stored instead of asserted, so a test can
// also examine a setup that fails. The free functions supply a mu-law codec record and matching
// payloads, which a test registers and then passes to Insert before pulling samples with Out.
class Instance {
 public:
  explicit Instance(uint16_t fs = 8000, int slots = 240, int bytes = 0) {
    int size = 0;
    OstraJitEQ_AssignSize(&size);
    // Whole 64-bit words keep the block aligned, and the extra one covers the remainder: 20 bytes
    // need 20 / 8 + 1 = 3 words.
    memory_.assign(static_cast<size_t>(size) / 8 + 1, 0);
    OstraJitEQ_Assign(&inst_, memory_.data());
    // Zero selects a default, 240 * 20 + 64000 = 68800 bytes for 240 slots.
    if (bytes == 0) bytes = slots * 20 + 64000;
    buffer_.assign(static_cast<size_t>(bytes) / 8 + 1, 0);
    assign_result_ = OstraJitEQ_AssignBuffer(inst_, slots, buffer_.data(), bytes);
    // Taken before Init runs, which may store a code of its own.
    assign_error_ = OstraJitEQ_GetErrorCode(inst_);
    init_result_ = OstraJitEQ_Init(inst_, fs);
  }
  void* get() const { return inst_; }
  int assignResult() const { return assign_result_; }
  int initResult() const { return init_result_; }
  int assignError() const { return assign_error_; }
  int error() const { return OstraJitEQ_GetErrorCode(inst_); }

  int Insert(uint8_t pt, uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload, uint32_t ssrc = 0x1234,
             uint32_t arrival = 0) {
    OstraJitEQ_RTPInfo info{pt, seq, ts, ssrc, 0};
    return OstraJitEQ_RecInRTPStruct(inst_, &info, payload.data(), static_cast<int16_t>(payload.size()), arrival);
  }
  int Out(std::vector<int16_t>* samples) {
    samples->assign(640, 0);
    int16_t len = 0;
    const int r = OstraJitEQ_RecOut(inst_, samples->data(), &len);
    // Cut to the reported length; if the call sets none, the vector ends up empty.
    samples->resize(static_cast<size_t>(len));
    return r;
  }

 private:
  void* inst_ = nullptr;
  std::vector<uint64_t> memory_;
  std::vector<uint64_t> buffer_;
  int assign_result_ = 0;
  int assign_error_ = 0;
  int init_result_ = 0;
};

inline int16_t DecodePcmu(void* state, const uint8_t* enc, int16_t len, int16_t* out, int16_t* type) {
  return OstraG711_DecodeU(state, enc, len, out, type);
}

inline OstraJitEQ_CodecDef PcmuDef(int16_t pt = 0) {
  OstraJitEQ_CodecDef d{};
  d.codec = kDecoderPCMu;
  d.payloadType = pt;
  d.funcDecode = DecodePcmu;
  d.codec_fs = 8000;
  return d;
}

// 20 ms of a sine as mu-law.
inline std::vector<uint8_t> PcmuSine(uint32_t ts, int samples = 160, double hz = 200.0, double amp = 8000.0) {
  std::vector<int16_t> pcm(static_cast<size_t>(samples));
  // The phase follows the time stamp, so packets with consecutive stamps join without a jump.
  for (int i = 0; i < samples; ++i)
    pcm[static_cast<size_t>(i)] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * (ts + i) / 8000.0));
  std::vector<uint8_t> out(static_cast<size_t>(samples));
  OstraG711_EncodeU(nullptr, pcm.data(), static_cast<int16_t>(samples), out.data());
  return out;
}

}  // namespace jiteq_test
