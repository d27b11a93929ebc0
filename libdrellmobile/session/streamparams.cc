/*
 * Searches and edits lists of stream records, and pairs SSRCs within one record. The list
 * functions that take an SSRC or names wrap them in a StreamSelector and pass it to GetStream or
 * RemoveStream, so StreamSelector::Matches alone decides what counts as a match.
 */
#include "libdrellmobile/session/streamparams.h"

#include <algorithm>

namespace corvid {

bool StreamParams::has_ssrc(uint32_t ssrc) const { return std::find(ssrcs.begin(), ssrcs.end(), ssrc) != ssrcs.end(); }

bool StreamParams::AddSecondarySsrc(const std::string& semantics, uint32_t primary, uint32_t secondary) {
  // An unknown primary is refused before anything is changed.
  if (!has_ssrc(primary)) return false;
  // The secondary goes into both lists because has_ssrc reads ssrcs while GetSecondarySsrc reads
  // only the groups.
  ssrcs.push_back(secondary);
  ssrc_groups.push_back(SsrcGroup(semantics, {primary, secondary}));
  return true;
}

bool StreamParams::GetSecondarySsrc(const std::string& semantics, uint32_t primary, uint32_t* secondary) const {
  for (const SsrcGroup& group : ssrc_groups) {
    // The size test guards both index reads. With groups {10, 20} and {10, 30} of the same
    // semantics, primary 10 yields 20.
    if (group.has_semantics(semantics) && group.ssrcs.size() >= 2 && group.ssrcs[0] == primary) {
      *secondary = group.ssrcs[1];
      return true;
    }
  }
  return false;
}

bool GetStream(const StreamParamsVec& streams, const StreamSelector& selector, StreamParams* stream_out) {
  for (const StreamParams& stream : streams) {
    if (selector.Matches(stream)) {
      // Passing null turns the lookup into a plain existence test.
      if (stream_out != nullptr) *stream_out = stream;
      return true;
    }
  }
  return false;
}

bool GetStreamBySsrc(const StreamParamsVec& streams, uint32_t ssrc, StreamParams* stream_out) {
  return GetStream(streams, StreamSelector(ssrc), stream_out);
}

bool GetStreamByIds(const StreamParamsVec& streams, const std::string& groupid, const std::string& id,
                    StreamParams* stream_out) {
  return GetStream(streams, StreamSelector(groupid, id), stream_out);
}

bool RemoveStream(StreamParamsVec* streams, const StreamSelector& selector) {
  auto kept = std::remove_if(streams->begin(), streams->end(),
                             [&selector](const StreamParams& stream) { return selector.Matches(stream); });
  // Must be worked out before erase, which invalidates kept and changes the end.
  bool removed = kept != streams->end();
  streams->erase(kept, streams->end());
  return removed;
}

bool RemoveStreamBySsrc(StreamParamsVec* streams, uint32_t ssrc) { return RemoveStream(streams, StreamSelector(ssrc)); }

bool RemoveStreamByIds(StreamParamsVec* streams, const std::string& groupid, const std::string& id) {
  return RemoveStream(streams, StreamSelector(groupid, id));
}

}  // namespace corvid
