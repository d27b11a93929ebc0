// The voice media engine over the real voice engine on synthetic devices:
// the offered codecs, the audio options as applied, the media errors, the
// codec lookup, the trace options and the processors.
#include "libdrellmobile/media/ostravoiceengine.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/ostravoicemediachannel.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"

namespace corvid {
namespace {

// Runs OstraVoiceEngine and checks it from two sides: what its own accessors say it stored, and
// what the underlying voice engine answers through voe(). ReadProcessing gathers the second side
// into a ProcessingState, so stored and applied options can be compared. The codec list, error
// mapping and codec lookup are tested without Init; the tests that do call Init declare the
// synthetic devices ahead of the engine, so the devices are destroyed after it. The trace test
// replaces the process-wide trace with a recorder, and the processor test counts audio blocks over
// timed waits.
struct ProcessingState {
  bool ec = false, agc = false, ns = false, hpf = false;
  // The modes start at values the Init test does not expect, so a getter that wrote nothing would
  // fail the comparison instead of passing by luck.
  ostra::EcModes ec_mode = ostra::kEcUnchanged;
  ostra::AgcModes agc_mode = ostra::kAgcUnchanged;
  ostra::NsModes ns_mode = ostra::kNsUnchanged;
  ostra::AecmModes aecm_mode = ostra::kAecmQuietEarpieceOrHeadset;
  bool aecm_cng = true;
};

// The getters write through reference arguments and return 0 on success. EXPECT is used because
// gtest's ASSERT macros need a function returning void; a failed getter therefore marks the test
// failed while the remaining values are still read.
ProcessingState ReadProcessing(OstraVoiceEngine& engine) {
  ostra::VoEAudioProcessing* apm = engine.voe()->processing();
  ProcessingState s;
  EXPECT_EQ(0, apm->GetEcStatus(s.ec, s.ec_mode));
  EXPECT_EQ(0, apm->GetAgcStatus(s.agc, s.agc_mode));
  EXPECT_EQ(0, apm->GetNsStatus(s.ns, s.ns_mode));
  EXPECT_EQ(0, apm->GetAECMMode(s.aecm_mode, s.aecm_cng));
  s.hpf = apm->IsHighPassFilterEnabled();
  return s;
}

TEST(OstraVoiceEngine, OffersTheCodecsOfThePreferenceTableBestFirstWithoutIlbc) {
  OstraVoiceEngine engine;
  struct Offered {
    const char* name;
    int clockrate, channels, id, preference;
  };
  // What this voice engine holds, in preference order; iLBC (row 6) and L16
  // stay out.
  const std::vector<Offered> expected = {
      {"opus", 48000, 2, 111, 15}, {"ISAC", 16000, 1, 103, 14}, {"ISAC", 32000, 1, 104, 13},
      {"CELT", 32000, 1, 109, 12}, {"CELT", 32000, 2, 110, 11}, {"G722", 16000, 1, 9, 10},   {"PCMU", 8000, 1, 0, 8},     {"PCMA", 8000, 1, 8, 7},
      {"CN", 48000, 1, 107, 6},    {"CN", 32000, 1, 106, 5},    {"CN", 16000, 1, 105, 4},
      {"CN", 8000, 1, 13, 3},      {"red", 8000, 1, 127, 2},    {"telephone-event", 8000, 1, 126, 1},
  };
  const std::vector<AudioCodec>& codecs = engine.codecs();
  for (const AudioCodec& c : codecs) {
    EXPECT_NE("ILBC", std::string(c.name)) << "iLBC is not offered";
    EXPECT_NE("L16", std::string(c.name));
  }
  // Neighbours may be equal but may never rise. Starting at 1 keeps codecs[i - 1] in range and
  // skips lists of fewer than two entries.
  for (size_t i = 1; i < codecs.size(); ++i) EXPECT_GE(codecs[i - 1].preference, codecs[i].preference);
  // The cursor only moves forward through expected, which checks order as well as content. If the
  // engine offered opus and then PCMU, next would go from 1 over ISAC, CELT and G722 to 6, and
  // PCMU would match there. A repeated or misplaced codec finds no row after the cursor and runs
  // it to the end.
  size_t next = 0;
  for (const AudioCodec& c : codecs) {
    // Only the rows this engine has; their order and numbers are fixed.
    while (next < expected.size() &&
           (strcasecmp(expected[next].name, c.name.c_str()) != 0 || expected[next].clockrate != c.clockrate ||
            expected[next].channels != c.channels))
      ++next;
    // This has to be an ASSERT: the checks below index expected[next], which is out of range once
    // the cursor has reached the end.
    ASSERT_LT(next, expected.size()) << "unexpected or misplaced " << c.name << "/" << c.clockrate;
    EXPECT_EQ(expected[next].id, c.id) << c.name << "/" << c.clockrate;
    EXPECT_EQ(expected[next].preference, c.preference) << c.name;
    EXPECT_EQ(expected[next].channels, c.channels) << c.name;
    ++next;
  }
  // Returns the first entry with this name, in either case, and this clock rate; the channel count
  // is not compared. The pointer refers into the engine's own list. The return type is spelled out
  // because the two return statements would otherwise deduce different types.
  auto find = [&](const char* name, int rate) -> const AudioCodec* {
    for (const AudioCodec& c : codecs)
      if (strcasecmp(c.name.c_str(), name) == 0 && c.clockrate == rate) return &c;
    return nullptr;
  };
  // The walk above accepts missing rows and would even pass on an empty list, so the codecs that
  // must be there are demanded here by name.
  for (const auto& [name, rate] : std::vector<std::pair<const char*, int>>{
           {"opus", 48000}, {"PCMU", 8000}, {"PCMA", 8000}, {"G722", 16000}, {"telephone-event", 8000}})
    EXPECT_NE(nullptr, find(name, rate)) << name;
  const AudioCodec* opus = find("opus", 48000);
  ASSERT_NE(nullptr, opus);
  std::string v;
  EXPECT_TRUE(opus->GetParam("minptime", &v));
  EXPECT_EQ("10", v);
  EXPECT_TRUE(opus->GetParam("maxptime", &v));
  EXPECT_EQ("60", v);
  // ISAC may be absent from the list, so it is checked only when found. A bitrate of 0 names no
  // particular rate; the lookup test below shows that it becomes -1 for ISAC in the voice engine's
  // codec.
  if (const AudioCodec* isac = find("ISAC", 16000)) {
    EXPECT_EQ(0, isac->bitrate);
  }

  // The size is asserted first because the next lines read element 0.
  ASSERT_EQ(1u, engine.rtp_header_extensions().size());
  EXPECT_EQ(kRtpAudioLevelHeaderExtension, engine.rtp_header_extensions()[0].uri);
  EXPECT_EQ(1, engine.rtp_header_extensions()[0].id);
  EXPECT_EQ(AUDIO_SEND | AUDIO_RECV, engine.GetCapabilities());
}

TEST(OstraVoiceEngine, InitAppliesItsOptionsWithEchoAndGainControlOn) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  ASSERT_TRUE(engine.Init());
  ProcessingState s = ReadProcessing(engine);
  // No platform canceller on Linux: the engine's own echo and gain control
  // stay on.
  EXPECT_TRUE(s.ec);
  EXPECT_EQ(ostra::kEcAecm, s.ec_mode);
  EXPECT_EQ(ostra::kAecmSpeakerphone, s.aecm_mode);
  EXPECT_FALSE(s.aecm_cng);
  EXPECT_TRUE(s.agc);
  EXPECT_EQ(ostra::kAgcFixedDigital, s.agc_mode);
  // Noise suppression is running here although the stored option below is false. Applying the
  // options forces it on, while options() keeps what was asked for, so the two must not be
  // expected to agree.
  EXPECT_TRUE(s.ns);
  EXPECT_EQ(ostra::kNsModerateSuppression, s.ns_mode);
  EXPECT_FALSE(s.hpf);
  // The stored set is the one Init asked for (flags 3).
  const AudioOptions& o = engine.options();
  EXPECT_EQ(Settable<bool>(true), o.echo_cancellation);
  EXPECT_EQ(Settable<bool>(true), o.auto_gain_control);
  EXPECT_EQ(Settable<bool>(false), o.noise_suppression);
  EXPECT_EQ(Settable<bool>(true), o.typing_detection);
  EXPECT_EQ(Settable<bool>(false), o.conference_mode);
  EXPECT_EQ(Settable<int>(0), o.adjust_agc_delta);
  engine.Terminate();
  EXPECT_FALSE(engine.initialized());
  // Init and Terminate alternate.
  ASSERT_TRUE(engine.Init());
  engine.Terminate();
}

TEST(OstraVoiceEngine, AppliedOptionsForceTheirValuesAndAFailedStepKeepsTheOldSet) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  ASSERT_TRUE(engine.Init());
  struct Case {
    int flags;
    bool hpf;
  };
  // All cases run on one initialized engine, so each also has to undo the one before. The
  // high-pass filter goes off, on and off again, which shows that a new set of flags replaces the
  // old set and does not add to it.
  for (const Case& c : {Case{0, false}, Case{ECHO_CANCELLATION | HIGHPASS_FILTER, true},
                        Case{NOISE_SUPPRESSION, false}}) {
    SCOPED_TRACE(c.flags);
    ASSERT_TRUE(engine.SetOptions(c.flags));
    ProcessingState s = ReadProcessing(engine);
    EXPECT_TRUE(s.ec) << "echo control is forced on";
    EXPECT_TRUE(s.agc) << "gain control is forced on";
    EXPECT_TRUE(s.ns) << "noise suppression is forced on";
    EXPECT_EQ(c.hpf, s.hpf) << "the high-pass filter follows the flags";
    // The stored option follows the flags even where the applied state does not: with flags 0 it
    // is false, while s.ec above is true.
    EXPECT_EQ(Settable<bool>((c.flags & ECHO_CANCELLATION) != 0), engine.options().echo_cancellation);
  }

  // Overrides apply on top and clearing them returns to the options.
  AudioOptions overrides;
  // The last flags applied were NOISE_SUPPRESSION alone, so the filter is off at this point and
  // only the override can turn it on.
  overrides.highpass_filter = true;
  ASSERT_TRUE(engine.SetOptionOverrides(overrides));
  EXPECT_TRUE(ReadProcessing(engine).hpf);
  EXPECT_EQ(overrides, engine.option_overrides());
  ASSERT_TRUE(engine.ClearOptionOverrides());
  EXPECT_FALSE(ReadProcessing(engine).hpf);
  EXPECT_EQ(AudioOptions(), engine.option_overrides());
  // Clearing overrides that are already empty counts as success.
  EXPECT_TRUE(engine.ClearOptionOverrides());

  // A gain-control target the engine refuses fails the set and keeps the
  // stored options.
  const AudioOptions before = engine.options();
  AudioOptions bad;
  bad.adjust_agc_delta = -100;
  EXPECT_FALSE(engine.SetOptions(bad));
  EXPECT_EQ(before, engine.options());
  // The same refusal applies to overrides: they stay empty, as the clearing above left them.
  EXPECT_FALSE(engine.SetOptionOverrides(bad));
  EXPECT_EQ(AudioOptions(), engine.option_overrides());
  engine.Terminate();
}

TEST(OstraVoiceEngine, VoiceEngineErrorsBecomeMediaErrors) {
  struct Case {
    int code;
    VoiceMediaChannel::Error error;
  };
  // Several voice-engine codes share one media error, 0 alone means no error, and codes without a
  // mapping of their own, such as 8003 and -1, end up as ERROR_OTHER.
  const Case cases[] = {
      {0, VoiceMediaChannel::ERROR_NONE},
      {8098, VoiceMediaChannel::ERROR_PLAY_RUNTIME_ERROR},
      {10019, VoiceMediaChannel::ERROR_PLAY_RUNTIME_ERROR},
      {8099, VoiceMediaChannel::ERROR_REC_RUNTIME_ERROR},
      {10020, VoiceMediaChannel::ERROR_REC_RUNTIME_ERROR},
      {8107, VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED},
      {8108, VoiceMediaChannel::ERROR_REC_DEVICE_SATURATION},
      {9002, VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED},
      {9004, VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED},
      {9006, VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED},
      {10012, VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED},
      {9003, VoiceMediaChannel::ERROR_PLAY_DEVICE_OPEN_FAILED},
      {9005, VoiceMediaChannel::ERROR_PLAY_DEVICE_OPEN_FAILED},
      {9007, VoiceMediaChannel::ERROR_PLAY_DEVICE_OPEN_FAILED},
      {10029, VoiceMediaChannel::ERROR_PLAY_DEVICE_OPEN_FAILED},
      {10023, VoiceMediaChannel::ERROR_REC_DEVICE_REMOVED},
      {8003, VoiceMediaChannel::ERROR_OTHER},
      {-1, VoiceMediaChannel::ERROR_OTHER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, OstraErrorToChannelError(c.code)) << c.code;
}

TEST(OstraVoiceEngine, ErrorsReachTheChannelThatOwnsTheVoiceEngineChannel) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  ASSERT_TRUE(engine.Init());
  // Keeps every error it receives with its SSRC. It is declared before the channel, so the channel
  // that signals it is destroyed first.
  struct Listener : sigslot::has_slots<sigslot::multi_threaded_local> {
    std::vector<std::pair<uint32_t, VoiceMediaChannel::Error>> got;
    void OnError(uint32_t ssrc, VoiceMediaChannel::Error e) { got.emplace_back(ssrc, e); }
  } listener;
  std::unique_ptr<VoiceMediaChannel> channel(engine.CreateChannel());
  ASSERT_NE(nullptr, channel);
  auto* ostra_channel = static_cast<OstraVoiceMediaChannel*>(channel.get());
  channel->SignalMediaError.connect(&listener, &Listener::OnError);
  // The send stream supplies the SSRC that the error is reported with; the voice engine's callback
  // carries only its own channel number.
  ASSERT_TRUE(channel->AddSendStream(StreamParams::CreateLegacy(4321)));
  // The callback is invoked directly on this thread, so the listener can be inspected right after.
  // Of the two calls only the first names a channel with an owner, hence exactly one entry.
  engine.CallbackOnError(ostra_channel->voe_channel(), 9004);
  engine.CallbackOnError(ostra_channel->voe_channel() + 50, 9004);  // nobody's: dropped
  ASSERT_EQ(1u, listener.got.size());
  EXPECT_EQ(4321u, listener.got[0].first);
  EXPECT_EQ(VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED, listener.got[0].second);
}

TEST(OstraVoiceEngine, FindsTheVoiceEngineCodecWithTheNegotiatedTypeAndRate) {
  OstraVoiceEngine engine;
  struct Case {
    AudioCodec in;
    bool found;
    int rate;  // of the result; 0 = not checked
  };
  // The fourth AudioCodec argument is the bitrate. When it is 0 the result has the codec's own
  // default, 64000 for PCMU and -1 for ISAC; when it is set it replaces that default, so opus with
  // 32000 comes back with 32000.
  const Case cases[] = {
      {AudioCodec(0, "PCMU", 8000, 0, 1, 0), true, 64000},
      {AudioCodec(96, "pcma", 8000, 0, 1, 0), true, 64000},  // a dynamic type matches by name
      {AudioCodec(8, "PCMA", 8000, 0, 1, 0), true, 64000},
      {AudioCodec(119, "opus", 48000, 0, 2, 0), true, 0},
      {AudioCodec(120, "opus", 48000, 32000, 2, 0), true, 32000},
      {AudioCodec(103, "ISAC", 16000, 0, 1, 0), true, -1},
      {AudioCodec(103, "ISAC", 16000, 24000, 1, 0), true, 24000},
      {AudioCodec(100, "nonsense", 8000, 0, 1, 0), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.name + "/" + std::to_string(c.in.id));
    ostra::CodecInst out;
    ASSERT_EQ(c.found, engine.FindOstraCodec(c.in, &out));
    if (!c.found) continue;
    // The result takes the negotiated payload type and not the one in the engine's table: "pcma"
    // asked for as 96 comes back as 96, although the table lists PCMA as 8.
    EXPECT_EQ(c.in.id, out.pltype);
    if (c.rate != 0) {
      EXPECT_EQ(c.rate, out.rate);
    }
    // A null output pointer is allowed and turns the call into a plain question whether the codec
    // exists.
    EXPECT_TRUE(engine.FindOstraCodec(c.in, nullptr));
  }
}

// The record is kept outside the wrapper because the test still reads callback after the engine
// has been destroyed.
struct TraceCalls {
  std::vector<int> filters;
  std::vector<std::string> files;
  ostra::TraceCallback* callback = nullptr;
};

// Records what the engine asks of the process-wide trace.
class RecordingTrace : public VoETraceWrapper {
 public:
  explicit RecordingTrace(TraceCalls* calls) : calls_(calls) {}
  int SetTraceFilter(int filter) override {
    calls_->filters.push_back(filter);
    return 0;
  }
  // Pushing into a vector of strings copies the text, so the record does not depend on how long
  // the caller's pointer stays valid.
  int SetTraceFile(const char* file) override {
    calls_->files.push_back(file);
    return 0;
  }
  int SetTraceCallback(ostra::TraceCallback* cb) override {
    calls_->callback = cb;
    return 0;
  }

 private:
  TraceCalls* calls_;
};

TEST(OstraVoiceEngine, LoggingSetsTheFilterTraceFileAndEchoDump) {
  struct Case {
    int severity, filter;
  };
  // From 1 to 5 each step only takes bits away from the filter, ending at 0. Severity 0 also gives
  // 0, so it means silence and not full output.
  for (const Case& c : {Case{1, 0xFFFF}, Case{2, 0x300F}, Case{3, 0x200E}, Case{4, 0x000C}, Case{5, 0}, Case{0, 0}})
    EXPECT_EQ(c.filter, SeverityToFilter(c.severity)) << c.severity;

  test::SyntheticDevices devices;
  rellix::test::TemporaryFolder dir("rellix-voice-trace");
  TraceCalls calls;
  TraceCalls* trace = &calls;
  {
    OstraVoiceEngine engine(new RecordingTrace(trace));
    EXPECT_EQ(static_cast<ostra::TraceCallback*>(&engine), trace->callback) << "the trace goes to the engine, which drops it";
    ASSERT_FALSE(trace->filters.empty());
    // The constructor has already set a filter: 0x200E is the value listed above for severity 3.
    EXPECT_EQ(0x200E, trace->filters.back());
    // Not initialized: the options wait.
    engine.SetLogging(4, "tracefile x");
    EXPECT_TRUE(trace->files.empty());
    EXPECT_EQ(0x000C, trace->filters.back());
    ASSERT_TRUE(engine.Init());
    // The file names contain spaces on purpose: the quotes in the option string must keep each
    // path together as one value.
    const std::string dump = dir.file("aec dump.bin");
    engine.SetLogging(-1, ("tracefile \"" + dir.file("t 1.txt") + "\" recordEC \"" + dump + "\"").c_str());
    ASSERT_FALSE(trace->files.empty());
    EXPECT_EQ(dir.file("t 1.txt"), trace->files.back());
    EXPECT_EQ(0x000C, trace->filters.back()) << "a negative severity keeps the level";
    EXPECT_TRUE(engine.echo_dump_running());
    engine.SetLogging(-1, ("recordEC " + dump).c_str());
    EXPECT_TRUE(engine.echo_dump_running()) << "a running dump is not started twice";
    // recordEC without a file name stops the running dump.
    engine.SetLogging(-1, "recordEC");
    EXPECT_FALSE(engine.echo_dump_running());
    engine.Terminate();
  }
  EXPECT_EQ(nullptr, trace->callback) << "destruction takes the callback back";
}

// Counts the blocks it is handed.
class CountingProcessor : public VoiceProcessor {
 public:
  // Blocks arrive while the test thread sleeps and are counted only when they carry samples, so
  // empty frames cannot make a silent path look alive.
  void OnFrame(uint32_t ssrc, MediaProcessorDirection direction, AudioFrame* frame) override {
    last_ssrc = ssrc;
    last_direction = direction;
    if (frame->length > 0) ++frames;
  }
  // The members are atomic because the test reads them while audio may still be delivering blocks.
  std::atomic<int> frames{0};
  std::atomic<uint32_t> last_ssrc{0};
  std::atomic<int> last_direction{0};
};

void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(OstraVoiceEngine, ProcessorsShareOneRegistrationUntilTheLastGoes) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  ASSERT_TRUE(engine.Init());
  std::unique_ptr<VoiceMediaChannel> channel(engine.CreateChannel());
  ASSERT_NE(nullptr, channel);
  // Both streams must exist before any processor is registered, because RegisterProcessor finds
  // its channel by SSRC. Playout and sending are switched on so that both directions have blocks
  // to hand over.
  ASSERT_TRUE(channel->AddRecvStream(StreamParams::CreateLegacy(5)));
  ASSERT_TRUE(channel->AddSendStream(StreamParams::CreateLegacy(6)));
  ASSERT_TRUE(channel->SetSendCodecs({AudioCodec(0, "PCMU", 8000, 0, 1, 0)}));
  ASSERT_TRUE(channel->SetPlayout(true));
  ASSERT_TRUE(channel->SetSend(SEND_MICROPHONE));

  CountingProcessor first, second, sender;
  EXPECT_FALSE(engine.RegisterProcessor(5, nullptr, MPD_RX));
  EXPECT_FALSE(engine.RegisterProcessor(77, &first, MPD_RX)) << "no channel receives SSRC 77";
  ASSERT_TRUE(engine.RegisterProcessor(5, &first, MPD_RX));
  ASSERT_TRUE(engine.RegisterProcessor(5, &second, MPD_RX));
  ASSERT_TRUE(engine.RegisterProcessor(6, &sender, MPD_TX));
  WaitMs(300);
  // The limit is deliberately loose: more than ten blocks in 300 ms asks for only one block every
  // 30 ms, which tolerates a slow start.
  EXPECT_GT(first.frames, 10);
  EXPECT_GT(second.frames, 10);
  EXPECT_GT(sender.frames, 10);
  EXPECT_EQ(5u, first.last_ssrc);
  EXPECT_EQ(MPD_RX, first.last_direction);
  EXPECT_EQ(6u, sender.last_ssrc);
  EXPECT_EQ(MPD_TX, sender.last_direction);

  // The first one goes; the second still hears, through the same
  // registration.
  ASSERT_TRUE(engine.UnregisterProcessor(5, &first, MPD_RX));
  // The short pause lets a block already on its way be counted before the snapshot. Without it a
  // late call could raise the count and break the equality below.
  WaitMs(50);
  const int first_after = first.frames, second_before = second.frames;
  WaitMs(300);
  EXPECT_EQ(first_after, first.frames);
  EXPECT_GT(second.frames, second_before + 10);
  // The last one takes the registration with it.
  ASSERT_TRUE(engine.UnregisterProcessor(5, &second, MPD_RX));
  ASSERT_TRUE(engine.UnregisterProcessor(6, &sender, MPD_TX));
  WaitMs(50);
  const int second_after = second.frames, sender_after = sender.frames;
  WaitMs(300);
  EXPECT_EQ(second_after, second.frames);
  EXPECT_EQ(sender_after, sender.frames);
  EXPECT_TRUE(engine.UnregisterProcessor(5, &second, MPD_RX)) << "nothing left to do is no failure";
  EXPECT_FALSE(engine.UnregisterProcessor(5, nullptr, MPD_RX));
  // Teardown goes from the inside out: sending stops, the channel is destroyed, and only then is
  // the engine terminated.
  channel->SetSend(SEND_NOTHING);
  channel.reset();
  engine.Terminate();
}

TEST(OstraVoiceEngine, SoundClipsPlayOnTheClipEngineAndStop) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  EXPECT_EQ(nullptr, engine.CreateSoundclip()) << "no clip engine before Init";
  ASSERT_TRUE(engine.Init());
  std::unique_ptr<SoundclipMedia> clip(engine.CreateSoundclip());
  ASSERT_NE(nullptr, clip);
  std::vector<char> pcm(16000, 0);  // half a second at 16 kHz
  // Only the high byte of each little-endian 16-bit sample is set, giving a square wave of
  // +/-0x2000. The sign flips every 20 bytes, that is every 10 samples, so the tone is 800 Hz.
  for (size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = static_cast<char>((i / 20) % 2 ? 0x20 : -0x20);
  EXPECT_TRUE(clip->PlaySound(pcm.data(), static_cast<int>(pcm.size()), SoundclipMedia::SF_LOOP));
  // The clip plays on voe_sc(), an engine separate from voe(), where it holds channel 0. Looping
  // keeps it playing however late this query comes.
  EXPECT_EQ(1, engine.voe_sc()->file()->IsPlayingFileLocally(0));
  // A null buffer of length 0 stops the current sound and reports success.
  EXPECT_TRUE(clip->PlaySound(nullptr, 0, 0));
  EXPECT_EQ(0, engine.voe_sc()->file()->IsPlayingFileLocally(0));
  EXPECT_TRUE(clip->PlaySound(pcm.data(), static_cast<int>(pcm.size()), 0));
  clip.reset();  // stops and gives its channel back
  // The answer is now -1 and no longer 0: the channel itself is gone, where before it merely had
  // nothing to play.
  EXPECT_EQ(-1, engine.voe_sc()->file()->IsPlayingFileLocally(0));
  engine.Terminate();
}

TEST(OstraVoiceEngine, VolumesLevelsAndTheLocalMonitor) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  ASSERT_TRUE(engine.Init());
  // This voice engine has no speaker volume: both directions say so and
  // leave the answer alone.
  EXPECT_FALSE(engine.SetOutputVolume(200));
  // The value -1 is a marker: finding it unchanged afterwards shows that the failed call did not
  // write to the output.
  int volume = -1;
  EXPECT_FALSE(engine.GetOutputVolume(&volume));
  EXPECT_EQ(-1, volume);
  EXPECT_GE(engine.GetInputLevel(), 0);
  EXPECT_TRUE(engine.SetLocalMonitor(true));
  EXPECT_TRUE(engine.SetLocalMonitor(true)) << "already monitoring";
  EXPECT_TRUE(engine.SetLocalMonitor(false));
  EXPECT_FALSE(engine.OnAudioRouteChanged(true)) << "the route hook does nothing";
  EXPECT_TRUE(engine.SetDevices(nullptr, nullptr));
  engine.Terminate();
}

TEST(OstraVoiceEngine, TheLastMediaErrorIsTheVoiceEnginesLastErrorOfTheSendingStream) {
  test::SyntheticDevices devices;
  OstraVoiceEngine engine;
  ASSERT_TRUE(engine.Init());
  std::unique_ptr<VoiceMediaChannel> channel(engine.CreateChannel());
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(StreamParams::CreateLegacy(808)));
  // A send codec the voice engine refuses leaves an engine error behind.
  EXPECT_FALSE(channel->SetSendCodecs({AudioCodec(126, "telephone-event", 8000, 0, 1, 0)}));
  uint32_t ssrc = 0;
  VoiceMediaChannel::Error error = VoiceMediaChannel::ERROR_NONE;
  channel->GetLastMediaError(&ssrc, &error);
  EXPECT_EQ(808u, ssrc);
  // The expected value is derived from the voice engine's last error instead of a fixed code.
  // Since both sides could then agree on no error at all, the next line rules that out.
  EXPECT_EQ(OstraErrorToChannelError(engine.voe()->base()->LastError()), error);
  EXPECT_NE(VoiceMediaChannel::ERROR_NONE, error);
  channel.reset();
  engine.Terminate();
}

}  // namespace
}  // namespace corvid
