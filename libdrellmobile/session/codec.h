// Codec, crypto and header-extension records of the media descriptions. The
// media channels above read them; the description code here copies,
// compares and renumbers them.
//
// Plain values; no thread affinity.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

typedef std::map<std::string, std::string> CodecParameterMap;
typedef std::pair<std::string, std::string> FeedbackParam;

// Id and parameter equal ignoring ASCII case.
bool FeedbackParamEquals(const FeedbackParam& a, const FeedbackParam& b);
// Drops, in place and in order, every entry of `params` with no equal in
// `other`.
void IntersectFeedbackParams(std::vector<FeedbackParam>* params, const std::vector<FeedbackParam>& other);

struct Codec {
  Codec() : id(0), clockrate(0), preference(0) {}
  Codec(int id, const std::string& name, int clockrate, int preference)
      : id(id), name(name), clockrate(clockrate), preference(preference) {}

  // Dynamic payload types (96 and up) match by name, static ones by id.
  bool Matches(const Codec& other) const;
  void IntersectFeedbackParams(const Codec& other);
  bool GetParam(const std::string& key, std::string* value) const;
  void SetParam(const std::string& key, const std::string& value) { params[key] = value; }

  int id;
  std::string name;
  int clockrate;
  int preference;
  CodecParameterMap params;
  std::vector<FeedbackParam> feedback_params;
};

struct AudioCodec : Codec {
  AudioCodec() : bitrate(0), channels(0) {}
  AudioCodec(int id, const std::string& name, int clockrate, int bitrate, int channels, int preference)
      : Codec(id, name, clockrate, preference), bitrate(bitrate), channels(channels) {}
  bool Matches(const AudioCodec& other) const;
  bool operator==(const AudioCodec& o) const;

  int bitrate;
  int channels;
};

struct VideoCodec : Codec {
  VideoCodec() : width(0), height(0), framerate(0) {}
  VideoCodec(int id, const std::string& name, int width, int height, int framerate, int preference)
      : Codec(id, name, 90000, preference), width(width), height(height), framerate(framerate) {}
  bool operator==(const VideoCodec& o) const;

  int width;
  int height;
  int framerate;
};

struct DataCodec : Codec {
  DataCodec() {}
  DataCodec(int id, const std::string& name, int preference) : Codec(id, name, 90000, preference) {}
  bool operator==(const DataCodec& o) const;
};

struct CryptoParams {
  CryptoParams() : tag(0) {}
  CryptoParams(int tag, const std::string& cipher_suite, const std::string& key_params,
               const std::string& session_params)
      : tag(tag), cipher_suite(cipher_suite), key_params(key_params), session_params(session_params) {}
  bool operator==(const CryptoParams& o) const {
    return tag == o.tag && cipher_suite == o.cipher_suite && key_params == o.key_params &&
           session_params == o.session_params;
  }

  int tag;
  std::string cipher_suite;
  std::string key_params;
  std::string session_params;
};

struct RtpHeaderExtension {
  RtpHeaderExtension() : id(0) {}
  RtpHeaderExtension(const std::string& uri, int id) : uri(uri), id(id) {}
  bool operator==(const RtpHeaderExtension& o) const { return uri == o.uri && id == o.id; }

  std::string uri;
  int id;
};

}  // namespace corvid
