/*
 * Checks the buffer that stands between a sound device and the engine's AudioTransport, with the
 * test playing the device. Captured audio goes in through SetRecordedBuffer and on to the
 * transport with DeliverRecordedData; playout audio is fetched with RequestPlayoutData and then
 * copied out with GetPlayoutData. In both directions a sample rate and channel count must be set
 * before a block is accepted. RecordingTransport notes what it was given and answers with values
 * the test has set.
 */
#include "ostra/modules/audio_device/audio_device_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "tests/Support/AudioSignals.h"
#include "tests/Support/TemporaryHome.h"

namespace ostra {
namespace {

// Acts as the engine on both sides: it keeps the last captured block with its format, and produces
// a recognisable playout block. Results and counts are fields, so a test can make a call fail
// without another class.
struct RecordingTransport : AudioTransport {
  int32_t RecordedDataIsAvailable(const void* samples, uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                                  uint32_t samplesPerSec, uint32_t totalDelayMS, int32_t clockDrift,
                                  uint32_t currentMicLevel, uint32_t& newMicLevel) override {
    ++recordedCalls;
    const int16_t* s = static_cast<const int16_t*>(samples);
    // nBytesPerSample covers all channels of one sample instant, so the channel count must not be
    // multiplied in again. 160 stereo samples of 4 bytes are 160 * 4 / 2 = 320 values.
    recorded.assign(s, s + nSamples * nBytesPerSample / 2);
    lastSamples = nSamples;
    lastBytesPerSample = nBytesPerSample;
    lastChannels = nChannels;
    lastRate = samplesPerSec;
    lastDelay = totalDelayMS;
    lastDrift = clockDrift;
    lastMicLevel = currentMicLevel;
    // The level is written even when the call is going to report failure, so it is up to the
    // buffer to look at the result before taking it over.
    newMicLevel = micLevelToGive;
    return recordedResult;
  }
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels, uint32_t samplesPerSec,
                           void* samples, uint32_t& nSamplesOut) override {
    ++playCalls;
    lastPlayRequest = {nSamples, nBytesPerSample, nChannels, samplesPerSec};
    int16_t* out = static_cast<int16_t*>(samples);
    // Counting from 1 keeps the first sample apart from a zeroed block. The count reported below
    // is independent of what is written here, so a test can report 100 after 480 were filled.
    for (uint32_t i = 0; i < nSamples * nChannels; ++i) out[i] = static_cast<int16_t>(i + 1);
    nSamplesOut = samplesToGive;
    return playResult;
  }
  int recordedCalls = 0, playCalls = 0;
  std::vector<int16_t> recorded;
  uint32_t lastSamples = 0, lastRate = 0, lastDelay = 0, lastMicLevel = 0;
  uint8_t lastBytesPerSample = 0, lastChannels = 0;
  int32_t lastDrift = 0;
  int32_t recordedResult = 0, playResult = 0;
  uint32_t micLevelToGive = 0, samplesToGive = 480;
  std::vector<uint32_t> lastPlayRequest;
};

TEST(AudioDeviceBuffer, RecordedBlocksReachTheTransportWithFormatAndDelays) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  // No format yet: nothing is delivered.
  EXPECT_EQ(buffer.DeliverRecordedData(), -1);
  int16_t none[4] = {};
  EXPECT_EQ(buffer.SetRecordedBuffer(none, 2), -1);
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(48000);
  buffer.SetRecordingChannels(1);
  // A format alone is not enough: without a block there is nothing to hand on.
  EXPECT_EQ(buffer.DeliverRecordedData(), -1);  // no block yet
  EXPECT_EQ(transport.recordedCalls, 0);

  auto block = rellix::test::countingSignal(480);
  // The first two values are delays in milliseconds that reach the transport as their sum, 30 + 12
  // = 42; the third is the clock drift and passes through unchanged.
  EXPECT_EQ(buffer.SetVQEData(30, 12, 5), 0);
  ASSERT_EQ(buffer.SetRecordedBuffer(block.data(), 480), 0);
  transport.micLevelToGive = 77;
  ASSERT_EQ(buffer.DeliverRecordedData(), 0);
  EXPECT_EQ(transport.recordedCalls, 1);
  EXPECT_EQ(transport.recorded, block);
  EXPECT_EQ(transport.lastSamples, 480u);
  EXPECT_EQ(transport.lastBytesPerSample, 2);
  EXPECT_EQ(transport.lastChannels, 1);
  EXPECT_EQ(transport.lastRate, 48000u);
  EXPECT_EQ(transport.lastDelay, 42u);
  EXPECT_EQ(transport.lastDrift, 5);
  EXPECT_EQ(buffer.NewMicLevel(), 77u);
  // A failed call keeps the level it had.
  transport.recordedResult = -1;
  transport.micLevelToGive = 3;
  // The transport's failure is not passed on to the caller. It shows only in the microphone level,
  // which stays at 77 instead of becoming 3.
  ASSERT_EQ(buffer.DeliverRecordedData(), 0);
  EXPECT_EQ(buffer.NewMicLevel(), 77u);
  // Without a transport the block is dropped quietly.
  buffer.RegisterAudioCallback(nullptr);
  EXPECT_EQ(buffer.DeliverRecordedData(), 0);
  EXPECT_EQ(transport.recordedCalls, 2);
}

TEST(AudioDeviceBuffer, ABlockOverTheLimitIsRefusedAndNeverDelivered) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(44000);
  buffer.SetRecordingChannels(2);
  // The source holds 961 stereo samples, so even the block that is refused has real memory behind
  // it.
  std::vector<int16_t> big(2 * 961, 1);
  ASSERT_EQ(buffer.SetRecordedBuffer(big.data(), 440), 0);  // 1760 bytes
  ASSERT_EQ(buffer.DeliverRecordedData(), 0);
  EXPECT_EQ(transport.recorded.size(), 880u);
  ASSERT_EQ(buffer.SetRecordedBuffer(big.data(), 960), 0);  // 3840 bytes: the limit itself
  EXPECT_EQ(buffer.SetRecordedBuffer(big.data(), 961), -1);  // 3844 bytes
  // What follows the refused block delivers nothing, rather than 3844 bytes
  // read from a 3840-byte buffer.
  EXPECT_EQ(buffer.DeliverRecordedData(), -1);
  // Only the 440-sample block went out. The accepted 960-sample one was never delivered, because
  // the refused block that followed took its place.
  EXPECT_EQ(transport.recordedCalls, 1);
}

TEST(AudioDeviceBuffer, KeepsTheChosenChannelOfAStereoCapture) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(16000);
  buffer.SetRecordingChannels(1);
  // Choosing one side needs two channels to choose from, so the call is refused until the channel
  // count is 2.
  EXPECT_EQ(buffer.SetRecordingChannel(kChannelRight), -1);  // mono
  buffer.SetRecordingChannels(2);
  // Interleaved, left first. Left holds 0, 1, 2 and right holds -1, -2, -3, so the sign of a
  // sample tells its side and its size the position.
  std::vector<int16_t> stereo;
  for (int i = 0; i < 160; ++i) {
    stereo.push_back(static_cast<int16_t>(i));
    stereo.push_back(static_cast<int16_t>(-i - 1));
  }
  struct Case {
    ChannelType channel;
    size_t size;
    int16_t first, second;
  } cases[] = {{kChannelRight, 160, -1, -2}, {kChannelLeft, 160, 0, 1}, {kChannelBoth, 320, 0, -1}};
  // The case with both channels comes last, which also shows that a choice of one side can be
  // undone.
  for (const Case& c : cases) {
    ASSERT_EQ(buffer.SetRecordingChannel(c.channel), 0);
    ChannelType read;
    buffer.RecordingChannel(read);
    EXPECT_EQ(read, c.channel);
    ASSERT_EQ(buffer.SetRecordedBuffer(stereo.data(), 160), 0);
    ASSERT_EQ(buffer.DeliverRecordedData(), 0);
    ASSERT_EQ(transport.recorded.size(), c.size) << c.channel;
    EXPECT_EQ(transport.recorded[0], c.first);
    EXPECT_EQ(transport.recorded[1], c.second);
    // Keeping one side halves the bytes per sample from 4 to 2, while the number of samples stays
    // 160.
    EXPECT_EQ(transport.lastBytesPerSample, c.channel == kChannelBoth ? 4 : 2);
  }
}

TEST(AudioDeviceBuffer, PlayoutBlocksComeFromTheTransport) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  int16_t out[960];
  EXPECT_EQ(buffer.RequestPlayoutData(480), -1);  // no format
  buffer.SetPlayoutSampleRate(48000);
  buffer.SetPlayoutChannels(1);
  // No transport: a warning and nothing asked; the block is the zeroed one.
  EXPECT_EQ(buffer.RequestPlayoutData(480), 0);
  // The pattern makes sure that the zeros checked below were written by GetPlayoutData.
  std::memset(out, 0x55, sizeof out);
  // The full 480 samples come back although the request returned 0: the block size follows what
  // was asked for, not what the transport supplied.
  EXPECT_EQ(buffer.GetPlayoutData(out), 480);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[479], 0);

  buffer.RegisterAudioCallback(&transport);
  EXPECT_EQ(buffer.RequestPlayoutData(480), 480);
  EXPECT_EQ(transport.lastPlayRequest, (std::vector<uint32_t>{480, 2, 1, 48000}));
  EXPECT_EQ(buffer.GetPlayoutData(out), 480);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[479], 480);
  // A failing transport still gives its count back.
  transport.playResult = -1;
  transport.samplesToGive = 100;
  EXPECT_EQ(buffer.RequestPlayoutData(480), 100);
  // More than a block is refused before the transport is asked.
  buffer.SetPlayoutChannels(2);
  // 961 stereo samples take 961 * 4 = 3844 bytes, one sample more than a block of 960. The two
  // calls counted below are the good request and the failing one above.
  EXPECT_EQ(buffer.RequestPlayoutData(961), -1);
  EXPECT_EQ(transport.playCalls, 2);
}

TEST(AudioDeviceBuffer, RawFilesHoldTheCapturedAndPlayedBytes) {
  rellix::test::TemporaryFolder dir("rellix-audio");
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(8000);
  buffer.SetRecordingChannels(1);
  buffer.SetPlayoutSampleRate(8000);
  buffer.SetPlayoutChannels(1);
  ASSERT_EQ(buffer.StartInputFileRecording(dir.file("in.pcm").c_str()), 0);
  ASSERT_EQ(buffer.StartOutputFileRecording(dir.file("out.pcm").c_str()), 0);
  auto block = rellix::test::countingSignal(80);
  // The input file is written as the block is set; DeliverRecordedData is not called in this test.
  buffer.SetRecordedBuffer(block.data(), 80);
  // The default count of 480 suits 48000 Hz; at 8000 Hz a 10 ms block has 80 samples.
  transport.samplesToGive = 80;
  buffer.RequestPlayoutData(80);
  int16_t out[80];
  buffer.GetPlayoutData(out);
  EXPECT_EQ(buffer.StopInputFileRecording(), 0);
  EXPECT_EQ(buffer.StopOutputFileRecording(), 0);
  buffer.SetRecordedBuffer(block.data(), 80);  // after the stop: not written
  // The files are read back only after both recordings have stopped, so that nothing is still
  // waiting to be written.
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  auto in = bytes(dir.file("in.pcm"));
  // 80 samples of 2 bytes are exactly one block, which also proves that the block set after the
  // stop was left out.
  ASSERT_EQ(in.size(), 160u);
  EXPECT_EQ(std::memcmp(in.data(), block.data(), 160), 0);
  auto played = bytes(dir.file("out.pcm"));
  ASSERT_EQ(played.size(), 160u);
  EXPECT_EQ(std::memcmp(played.data(), out, 160), 0);
  // A missing parent folder is not created; the start fails instead.
  EXPECT_EQ(buffer.StartInputFileRecording((dir.file("no/such/folder.pcm")).c_str()), -1);
}

}  // namespace
}  // namespace ostra
