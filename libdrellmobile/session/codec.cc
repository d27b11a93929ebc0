#include "libdrellmobile/session/codec.h"

#include <algorithm>
#include <strings.h>

namespace corvid {

namespace {
const int kMinDynamicPayloadType = 96;
}

bool Codec::Matches(const Codec& other) const {
  if (other.id >= kMinDynamicPayloadType) return strcasecmp(name.c_str(), other.name.c_str()) == 0;
  return id == other.id;
}

void Codec::IntersectFeedbackParams(const Codec& other) {
  std::vector<FeedbackParam> kept;
  for (const FeedbackParam& param : feedback_params) {
    if (std::find(other.feedback_params.begin(), other.feedback_params.end(), param) != other.feedback_params.end()) {
      kept.push_back(param);
    }
  }
  feedback_params.swap(kept);
}

bool Codec::GetParam(const std::string& key, std::string* value) const {
  auto it = params.find(key);
  if (it == params.end()) return false;
  *value = it->second;
  return true;
}

bool AudioCodec::Matches(const AudioCodec& other) const {
  return Codec::Matches(other) && (other.clockrate == 0 || clockrate == other.clockrate) &&
         (other.bitrate == 0 || bitrate <= 0 || bitrate == other.bitrate) &&
         ((channels < 2 && other.channels < 2) || channels == other.channels);
}

bool AudioCodec::operator==(const AudioCodec& o) const {
  return id == o.id && name == o.name && clockrate == o.clockrate && preference == o.preference &&
         params == o.params && feedback_params == o.feedback_params && bitrate == o.bitrate && channels == o.channels;
}

bool VideoCodec::operator==(const VideoCodec& o) const {
  return id == o.id && name == o.name && clockrate == o.clockrate && preference == o.preference &&
         params == o.params && feedback_params == o.feedback_params && width == o.width && height == o.height &&
         framerate == o.framerate;
}

bool DataCodec::operator==(const DataCodec& o) const {
  return id == o.id && name == o.name && clockrate == o.clockrate && preference == o.preference &&
         params == o.params && feedback_params == o.feedback_params;
}

}  // namespace corvid
