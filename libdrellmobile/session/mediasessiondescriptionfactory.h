// Makes our side's media description for a call: what we offer first, and
// what we reply to the peer's offer. Codec ids are shared by all media, and
// each content gets SDES keys, streams and its own transport.
//
// Signaling thread only; holds configuration only, so calls are independent.
#pragma once

#include <string>
#include <vector>

#include "libdrellmobile/session/transportdescriptionfactory.h"
#include "libdrellmobile/session/mediasessiondescription.h"

namespace corvid {

struct CallOptions {
  struct Stream {
    Stream(MediaType type, const std::string& id, const std::string& sync_label)
        : type(type), id(id), sync_label(sync_label) {}
    MediaType type;
    std::string id;
    std::string sync_label;
  };

  bool has_audio = true;
  bool has_video = false;
  bool has_data = false;
  bool is_muc = false;
  bool rtcp_mux_enabled = true;
  bool bundle_enabled = false;
  int video_bandwidth = kAutoBandwidth;
  int data_bandwidth = 30720;
  TransportOptions transport_options;
  std::vector<Stream> streams;

  void AddStream(MediaType type, const std::string& id, const std::string& sync_label) {
    streams.push_back(Stream(type, id, sync_label));
  }
};

class MediaSessionDescriptionFactory {
 public:
  // The codec and header-extension lists come from the channel manager of
  // the media layer, which fills them through the setters below.
  explicit MediaSessionDescriptionFactory(const TransportDescriptionFactory* transport_desc_factory)
      : transport_desc_factory_(transport_desc_factory) {}

  const AudioCodecs& audio_codecs() const { return audio_codecs_; }
  void set_audio_codecs(const AudioCodecs& codecs) { audio_codecs_ = codecs; }
  void set_audio_rtp_header_extensions(const RtpHeaderExtensions& e) { audio_rtp_header_extensions_ = e; }
  const VideoCodecs& video_codecs() const { return video_codecs_; }
  void set_video_codecs(const VideoCodecs& codecs) { video_codecs_ = codecs; }
  void set_video_rtp_header_extensions(const RtpHeaderExtensions& e) { video_rtp_header_extensions_ = e; }
  const DataCodecs& data_codecs() const { return data_codecs_; }
  void set_data_codecs(const DataCodecs& codecs) { data_codecs_ = codecs; }
  SecurePolicy secure() const { return secure_; }
  void set_secure(SecurePolicy s) { secure_ = s; }
  void set_add_legacy_streams(bool add_legacy) { add_legacy_ = add_legacy; }

  // Both return a description owned by the caller, or null on failure.
  SessionDescription* CreateOffer(const CallOptions& options, const SessionDescription* current) const;
  SessionDescription* CreateAnswer(const SessionDescription* offer, const CallOptions& options,
                                   const SessionDescription* current) const;

 private:
  AudioCodecs audio_codecs_;
  RtpHeaderExtensions audio_rtp_header_extensions_;
  VideoCodecs video_codecs_;
  RtpHeaderExtensions video_rtp_header_extensions_;
  DataCodecs data_codecs_;
  SecurePolicy secure_ = SEC_DISABLED;
  bool add_legacy_ = true;
  const TransportDescriptionFactory* transport_desc_factory_;  // not owned; outlives the factory
};

}  // namespace corvid
