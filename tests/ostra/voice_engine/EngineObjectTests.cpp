// The engine object: creation, deletion and the reference count its
// sub-interfaces share, the trace settings, instance ids, and the answers of
// the operations this build does not offer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/ostra/voice_engine/VoeApiTestSupport.h"

namespace ostra::test {
namespace {

// Delete takes the caller's pointer by reference, so even a null engine has to be passed as a
// variable. A null engine is answered with false, and GetInterface hands null back, so a caller
// may test just the interface pointer it ends up with.
TEST(VoiceEngineObject, DeleteOfNullIsRefused) {
  VoiceEngine* engine = nullptr;
  EXPECT_FALSE(VoiceEngine::Delete(engine));
  EXPECT_EQ(nullptr, VoEBase::GetInterface(nullptr));
  EXPECT_EQ(nullptr, VoECodec::GetInterface(nullptr));
  EXPECT_EQ(nullptr, VoEVolumeControl::GetInterface(nullptr));
}

// Delete gives up only the reference that Create made. With the base interface still held, it
// returns true and nulls the caller's pointer although the object lives on, so its result does not
// mean that the engine is gone.
TEST(VoiceEngineObject, DeleteWithAHeldSubInterfaceLeavesTheEngineAlive) {
  TraceLines trace;
  VoiceEngine* engine = VoiceEngine::Create();
  VoEBase* base = VoEBase::GetInterface(engine);
  ASSERT_NE(nullptr, base);
  EXPECT_TRUE(VoiceEngine::Delete(engine));
  EXPECT_EQ(nullptr, engine);
  // The one reference that remains is the one taken by GetInterface above.
  EXPECT_TRUE(trace.Has("VoiceEngine::Delete did not release the very last reference.  1 references remain."));
  // Still usable through the held reference.
  EXPECT_EQ(100, base->MaxNumOfChannels());
  // A result of 0 means this was the last reference and the object has deleted itself, so `base`
  // dangles from here on and must not be used again.
  EXPECT_EQ(0, base->Release());
  EXPECT_TRUE(trace.Has("VoiceEngineImpl self deleting (voiceEngine=0x"));
}

// The count starts at 1 in Create and each GetInterface adds one, making 4 here. The order of the
// releases does not matter to the count: whichever interface goes first reports 3.
TEST(VoiceEngineObject, EverySubInterfaceCountsAReference) {
  VoiceEngine* engine = VoiceEngine::Create();
  VoECodec* codec = VoECodec::GetInterface(engine);
  VoENetwork* network = VoENetwork::GetInterface(engine);
  VoEFile* file = VoEFile::GetInterface(engine);
  // Creation's reference plus three: each release reports what is left.
  EXPECT_EQ(3, codec->Release());
  EXPECT_EQ(2, network->Release());
  EXPECT_EQ(1, file->Release());
  // The three releases left creation's own reference, and Delete drops that one.
  EXPECT_TRUE(VoiceEngine::Delete(engine));
}

// The ids are compared as neighbours, not as fixed numbers, because engines made earlier in the
// same process have already used some up. Nothing may create another engine between these two.
TEST(VoiceEngineObject, InstanceIdsRiseAndMakeTheTraceIds) {
  TraceLines trace;
  Engine first;
  Engine second;
  const uint32_t id = first.impl().instance_id();
  EXPECT_EQ(id + 1, second.impl().instance_id());
  // Engine-wide lines carry the instance and 99 for no channel.
  char column[32];
  // Both numbers are padded to five places to match the trace's own columns: instance 7 gives "
  // 7    99;".
  snprintf(column, sizeof(column), "%5u %5d;", second.impl().instance_id(), 99);
  char buffer[1024];
  ASSERT_EQ(0, second.base->GetVersion(buffer));
  EXPECT_TRUE(trace.HasBoth(column, "GetVersion(version=?)")) << column;
}

// A line written while the filter is still off would be dropped, so a change from off has to be
// made first and traced afterwards. The count guards against tracing it both before and after.
TEST(VoiceEngineObject, SetTraceFilterFromOffWritesItsLineOnceTracingIsOn) {
  TraceLines trace;
  Trace::SetLevelFilter(kTraceNone);
  EXPECT_EQ(0, VoiceEngine::SetTraceFilter(kTraceAll));
  EXPECT_TRUE(trace.Has("SetTraceFilter(filter=0xffff)"));
  EXPECT_EQ(1u, trace.Count("SetTraceFilter(filter=0xffff)"));
  // From one filter to another the line is written before the change.
  EXPECT_EQ(0, VoiceEngine::SetTraceFilter(kTraceApiCall | kTraceError));
  EXPECT_TRUE(trace.Has("SetTraceFilter(filter=0x14)"));
  // The pause gives a second copy of the line time to turn up before the count insists on exactly
  // one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(1u, trace.Count("SetTraceFilter(filter=0x14)"));
  // The filter is static and outlives the test, so it is opened again for the tests that follow.
  Trace::SetLevelFilter(kTraceAll);
}

TEST(VoiceEngineObject, LastErrorIsStoredEvenWhenItsTraceIsFilteredOut) {
  Engine e;
  Trace::SetLevelFilter(kTraceNone);
  // The error code has to be stored whether or not its message passes the filter; otherwise
  // turning tracing off would change what lastError reports.
  e.impl().SetLastError(VE_INVALID_ARGUMENT, kTraceError, "filtered");
  EXPECT_EQ(VE_INVALID_ARGUMENT, e.lastError());
  Trace::SetLevelFilter(kTraceStateInfo | kTraceWarning | kTraceError | kTraceCritical | kTraceApiCall);
}

// Every operation this build lacks answers -1 with 8003, before Init too.
TEST(VoiceEngineObject, UnsupportedOperationsAnswerNotSupported) {
  Engine e;
  CodecInst codec;
  EchoStatistics echo;
  StatVal stat;
  NetworkStatistics netStats;
  char name[128] = {0};
  char guid[128] = {0};
  int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  bool b = false;
  unsigned int u = 0;
  float f1 = 0, f2 = 0;
  int16_t samples[160] = {0};
  unsigned char key[30] = {0};
  // Binding these references to the implementation object takes no reference count, so unlike
  // interfaces from GetInterface they need no Release.
  VoECallReport& report = e.impl();
  VoEEncryption& encryption = e.impl();
  // Each call is wrapped, not made, while the table is built, so the loop can clear the error just
  // before it runs. The name identifies the row in a failure message.
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  // The lambdas capture the locals above by reference, so the table must not outlive this scope.
  const std::vector<Case> cases = {
      {"GetEchoMetrics", [&] { return e.apm->GetEchoMetrics(i1, i2, i3, i4); }},
      {"GetEcDelayMetrics", [&] { return e.apm->GetEcDelayMetrics(i1, i2); }},
      {"SetEcMetricsStatus", [&] { return e.apm->SetEcMetricsStatus(true); }},
      {"GetEcMetricsStatus", [&] { return e.apm->GetEcMetricsStatus(b); }},
      {"SetTypingDetectionStatus", [&] { return e.apm->SetTypingDetectionStatus(true); }},
      {"TimeSinceLastTyping", [&] { return e.apm->TimeSinceLastTyping(i1); }},
      {"DeRegisterRxVadObserver", [&] { return e.apm->DeRegisterRxVadObserver(0); }},
      {"ResetCallReportStatistics", [&] { return report.ResetCallReportStatistics(0); }},
      {"GetEchoMetricSummary", [&] { return report.GetEchoMetricSummary(echo); }},
      {"GetRoundTripTimeSummary", [&] { return report.GetRoundTripTimeSummary(0, stat); }},
      {"WriteReportToFile", [&] { return report.WriteReportToFile("/dev/null"); }},
      {"SetISACMaxRate", [&] { return e.codec->SetISACMaxRate(0, 32000); }},
      {"SetAMREncFormat", [&] { return e.codec->SetAMREncFormat(0); }},
      {"SetAMRWbDecFormat", [&] { return e.codec->SetAMRWbDecFormat(0); }},
      {"SetDtmfPlayoutStatus", [&] { return e.dtmf->SetDtmfPlayoutStatus(0, true); }},
      {"GetLocalIP", [&] { return e.network->GetLocalIP(name); }},
      {"EnableIPv6", [&] { return e.network->EnableIPv6(0); }},
      {"SetSendGQoS", [&] { return e.network->SetSendGQoS(0, true, 1); }},
      {"EnableSRTPSend",
       [&] { return encryption.EnableSRTPSend(0, kCipherAes128CounterMode, 30, kAuthHmacSha1, 20, 4, kEncryption, key); }},
      {"DisableSRTPReceive", [&] { return encryption.DisableSRTPReceive(0); }},
      {"SetExternalRecordingStatus", [&] { return e.media->SetExternalRecordingStatus(true); }},
      {"ExternalRecordingInsertData", [&] { return e.media->ExternalRecordingInsertData(samples, 160, 16000, 0); }},
      {"ExternalPlayoutGetData", [&] { return e.media->ExternalPlayoutGetData(samples, 16000, 0, i1); }},
      {"GetNumOfRecordingDevices", [&] { return e.hardware->GetNumOfRecordingDevices(i1); }},
      {"GetPlayoutDeviceName", [&] { return e.hardware->GetPlayoutDeviceName(0, name, guid); }},
      {"SetPlayoutDevice", [&] { return e.hardware->SetPlayoutDevice(0); }},
      {"GetCPULoad", [&] { return e.hardware->GetCPULoad(i1); }},
      {"SetLoudspeakerStatus", [&] { return e.hardware->SetLoudspeakerStatus(true); }},
      {"GetNetworkStatistics", [&] { return e.jitter->GetNetworkStatistics(0, netStats); }},
      {"GetPlayoutBufferSize", [&] { return e.sync->GetPlayoutBufferSize(i1); }},
      {"SetInitTimestamp", [&] { return e.sync->SetInitTimestamp(0, 1234u); }},
      {"GetPlayoutTimestamp", [&] { return e.sync->GetPlayoutTimestamp(0, u); }},
      {"SetSpeakerVolume", [&] { return e.volume->SetSpeakerVolume(100); }},
      {"GetMicVolume", [&] { return e.volume->GetMicVolume(u); }},
      {"SetOutputVolumePan", [&] { return e.volume->SetOutputVolumePan(-1, 0.5f, 0.5f); }},
      {"GetChannelOutputVolumeScaling", [&] { return e.volume->GetChannelOutputVolumeScaling(0, f1); }},
  };
  (void)codec;
  (void)f2;
  for (const Case& c : cases) {
    // Without this reset, the 8003 left by one row would let the next row pass even if it set no
    // error at all.
    e.impl().SetLastError(0);
    EXPECT_EQ(-1, c.call()) << c.name;
    EXPECT_EQ(VE_FUNC_NOT_SUPPORTED, e.lastError()) << c.name;
  }
}

// A refused call leaves two lines: one with its arguments, where the override argument not passed
// here shows its default of 0, and one with the refusal. The two spell the operation's name
// differently, so each is searched for by its own text.
TEST(VoiceEngineObject, NotSupportedLogsTheOperationsName) {
  TraceLines trace;
  Engine e;
  EXPECT_EQ(-1, e.network->SetSendGQoS(0, true, 1));
  EXPECT_TRUE(trace.Has("SetSendGQOS(channel=0, enable=1, serviceType=1, overrideDSCP=0)"));
  EXPECT_TRUE(trace.Has("SetSendGQoS: not supported"));
  VoEEncryption& encryption = e.impl();
  // No channel 3 was created, yet the answer is the missing SRTP and not a bad channel.
  EXPECT_EQ(-1, encryption.DisableSRTPSend(3));
  EXPECT_TRUE(trace.Has("DisableSRTPSend() SRTP is not supported (error=8003)"));
}

}  // namespace
}  // namespace ostra::test
