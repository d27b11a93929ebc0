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

bool FeedbackParamEquals(const FeedbackParam& a, const FeedbackParam& b) {
  return strcasecmp(a.first.c_str(), b.first.c_str()) == 0 && strcasecmp(a.second.c_str(), b.second.c_str()) == 0;
}

void IntersectFeedbackParams(std::vector<FeedbackParam>* params, const std::vector<FeedbackParam>& other) {
  auto kept = std::remove_if(params->begin(), params->end(), [&other](const FeedbackParam& param) {
    return std::none_of(other.begin(), other.end(),
                        [&param](const FeedbackParam& theirs) { return FeedbackParamEquals(param, theirs); });
  });
  params->erase(kept, params->end());
}

void Codec::IntersectFeedbackParams(const Codec& other) { corvid::IntersectFeedbackParams(&feedback_params, other.feedback_params); }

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
