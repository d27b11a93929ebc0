// The log categories of the H.264 plug-ins, registered once by the
// library's initialisation.
//
// Constants: any thread.
#pragma once

constexpr const char* kVyrH264SvcPace = "VyrH264SvcPace";
constexpr const char* kVyrH264SvcEncoderPlugIn = "VyrH264SvcEncoderPlugIn";
constexpr const char* kVyrH264SvcMatcherStats = "VyrH264SvcMatcherStats";
constexpr const char* kVyrH264SvcMatcherDrop = "VyrH264SvcMatcherDrop";
constexpr const char* kVyrH264SvcBitRate = "VyrH264SvcBitRate";
constexpr const char* kVyrH264SvcDecoderPlugIn = "VyrH264SvcDecoderPlugIn";
constexpr const char* kVyrH264SvcDecoderPlugInNack = "VyrH264SvcDecoderPlugInNack";
constexpr const char* kVyrH264SvcEncoderPlugInFrameDrop = "VyrH264SvcEncoderPlugInFrameDrop";
