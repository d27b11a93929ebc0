// RTP stream records: the SSRCs, SSRC groups and names of one stream, the
// selector that picks a stream, and the stream lists a call keeps.
//
// Plain values; no thread affinity.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

struct SsrcGroup {
  SsrcGroup() {}
  SsrcGroup(const std::string& semantics, const std::vector<uint32_t>& ssrcs) : semantics(semantics), ssrcs(ssrcs) {}
  bool operator==(const SsrcGroup& o) const { return semantics == o.semantics && ssrcs == o.ssrcs; }
  bool has_semantics(const std::string& name) const { return semantics == name && !ssrcs.empty(); }

  std::string semantics;
  std::vector<uint32_t> ssrcs;
};

struct StreamParams {
  static StreamParams CreateLegacy(uint32_t ssrc) {
    StreamParams stream;
    stream.ssrcs.push_back(ssrc);
    return stream;
  }
  bool has_ssrcs() const { return !ssrcs.empty(); }
  uint32_t first_ssrc() const { return ssrcs.empty() ? 0 : ssrcs.front(); }
  bool has_ssrc(uint32_t ssrc) const;
  bool AddSecondarySsrc(const std::string& semantics, uint32_t primary, uint32_t secondary);
  // The second SSRC of the first group of `semantics` that starts with
  // `primary`.
  bool GetSecondarySsrc(const std::string& semantics, uint32_t primary, uint32_t* secondary) const;
  bool operator==(const StreamParams& o) const {
    return groupid == o.groupid && id == o.id && ssrcs == o.ssrcs && ssrc_groups == o.ssrc_groups &&
           type == o.type && display == o.display && cname == o.cname && sync_label == o.sync_label;
  }

  std::string groupid;
  std::string id;
  std::vector<uint32_t> ssrcs;
  std::vector<SsrcGroup> ssrc_groups;
  std::string type;
  std::string display;
  std::string cname;
  std::string sync_label;
};

typedef std::vector<StreamParams> StreamParamsVec;

struct StreamSelector {
  StreamSelector() : ssrc(0) {}
  explicit StreamSelector(uint32_t ssrc) : ssrc(ssrc) {}
  StreamSelector(const std::string& groupid, const std::string& streamid)
      : ssrc(0), groupid(groupid), streamid(streamid) {}
  bool Matches(const StreamParams& stream) const {
    return ssrc != 0 ? stream.has_ssrc(ssrc) : (stream.groupid == groupid && stream.id == streamid);
  }

  uint32_t ssrc;
  std::string groupid;
  std::string streamid;
};

bool GetStream(const StreamParamsVec& streams, const StreamSelector& selector, StreamParams* stream_out);
bool GetStreamBySsrc(const StreamParamsVec& streams, uint32_t ssrc, StreamParams* stream_out);
bool GetStreamByIds(const StreamParamsVec& streams, const std::string& groupid, const std::string& id,
                    StreamParams* stream_out);
// Remove every matching stream, keeping the others' order; true when one was.
bool RemoveStream(StreamParamsVec* streams, const StreamSelector& selector);
bool RemoveStreamBySsrc(StreamParamsVec* streams, uint32_t ssrc);
bool RemoveStreamByIds(StreamParamsVec* streams, const std::string& groupid, const std::string& id);

struct MediaStreams {
  bool GetVideoStream(const StreamSelector& selector, StreamParams* stream) const {
    return GetStream(video, selector, stream);
  }
  StreamParamsVec audio;
  StreamParamsVec video;
  StreamParamsVec data;
};

}  // namespace corvid
