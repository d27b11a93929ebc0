// Automatic bandwidth adjustment: the receiving end turns the delay
// difference and loss events of the "#tfrc" packets into a rate that it
// feeds back; the sending end runs the same calculation on that feedback and
// obeys the result (the local ABA rate).
//
// One VyrAba per media session. Packet reception, RTCP reception and the
// session's timer and sending threads all reach it; every field is read and
// written under its recursive `lock`. The feedback callback runs after the
// lock is released.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Vyr/MediaPayload/VyrTfrcTrackers.h"

constexpr uint32_t VYR_ABA_NO_RATE = 0xFFFFFFFF;
constexpr uint32_t VYR_ABA_START_RATE = 100000000;

struct VyrAbaAlgorithm {
  uint32_t sampleCount = 0;
  int64_t lastChangeTime = 0;  // ns, monotonic
  bool lastWasNoCongestion = false;
  int64_t congestionThreshold = 20000000;
  int64_t holdThreshold = 10000000;
  int64_t drainThreshold = 10000000;
  int64_t avgLongTermBandwidth = 0;
  uint32_t probePercent = 110;
  bool probing = true;
  int64_t lastSampleTime = 0;  // ns, monotonic
};

bool VyrAbaAlgorithmConstruct(VyrAbaAlgorithm* a);
void VyrAbaAlgorithmDestruct(VyrAbaAlgorithm* a);
void VyrAbaAlgorithmReset(VyrAbaAlgorithm* a);
// Returns 1 with *newRate set when this call settles on a rate, else 0.
// `text` tells the log which end asks: null for the receiver, "sender" for
// the sender.
int VyrAbaAlgorithmCalculateBandwidth(VyrAbaAlgorithm* a, uint32_t measuredRate, uint32_t oldRate, const char* name,
                                      uint32_t* newRate, const char* text, int64_t now, int64_t avgDelayDiff,
                                      int64_t avgArrivalDiff, uint32_t lossEventRate);

// Arguments in order: the user data; when the packet that prompted the
// feedback was sent and the delay since (µs, 0 here); the rate received,
// the loss event rate and the rate decided (bps); the two averages the
// decision used (µs); which feedback form to send.
using VyrAbaFeedbackCb = void (*)(void* userData, uint32_t sendTimeMicros, uint32_t delayMicros, uint32_t recvRate,
                                  uint32_t lossEventRate, uint32_t abaRate, int32_t avgDelayDiffMicros,
                                  uint32_t avgArrivalDiffMicros, uint32_t feedbackForm);

struct VyrAba {
  std::recursive_mutex lock;
  uint32_t localAbaRate = VYR_ABA_NO_RATE;
  uint32_t abaRate = VYR_ABA_NO_RATE;
  bool sendEnabled = true;
  bool receiveEnabled = true;
  int64_t lastFeedbackTime = 0;  // ns, monotonic
  VyrDelayDiffTracker delayDiffTracker;
  VyrAbaAlgorithm receiverAlgorithm;
  VyrAbaAlgorithm senderAlgorithm;
  uint32_t rtt = 0;  // µs
  uint32_t sessionSequence = 0;
  bool feedbackComputed = false;
  bool feedbackReceived = false;
  VyrLossEventTracker lossEventTracker;
  int64_t startupTime = 0;  // ns, monotonic; 0 until the first feedback
  bool startupGate = true;
  uint32_t feedbackForm = 1;
  std::string name;
  VyrAbaFeedbackCb feedbackCb = nullptr;
  void* userData = nullptr;
};

// The application-layer ABAFB fields the sending end reads.
struct VyrAbaFeedback {
  uint32_t timestamp = 0;  // µs
  uint32_t delay = 0;      // µs
  uint32_t rate = 0;       // bps
  uint32_t loss = 0;
  uint32_t abaRate = 0;
  int32_t avgDelayDiff = 0;     // µs
  uint32_t avgArrivalDiff = 0;  // µs
};

struct VyrTfrcData {
  uint32_t rttMicros = 0;
  uint32_t sendTimeMicros = 0;
};

bool VyrAbaInitialize();
bool VyrAbaConstruct(VyrAba* aba, VyrAbaFeedbackCb cb, const char* name, void* userData);
void VyrAbaDestruct(VyrAba* aba);
void VyrAbaReset(VyrAba* aba);
// `sessionSeq` null when the packet has no "#session-seq"; `record` may be null.
void VyrAbaRtpPacketReceived(VyrAba* aba, const VyrTfrcData& tfrc, const uint32_t* sessionSeq, int64_t arrivalNanos,
                             uint32_t recvDataRate, const VyrPacketReceiveRecord* record);
void VyrAbaFeedbackReceived(VyrAba* aba, const VyrAbaFeedback& fb);
void VyrAbaOldFeedbackReceived(VyrAba* aba, uint32_t timestamp, uint32_t delay, uint32_t bandwidth);

// Reads as the media session does: -1 when the direction is disabled.
uint32_t VyrAbaGetLocalRate(VyrAba* aba);
// Starts the receiving end's ramp again (its start-up gate and the times it
// counts from), the rates and what was learnt kept.
void VyrAbaResetRamp(VyrAba* aba);
uint32_t VyrAbaGetRate(VyrAba* aba);
uint32_t VyrAbaGetRtt(VyrAba* aba);
