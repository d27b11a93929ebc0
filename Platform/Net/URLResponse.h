// A URL response: the URL it answers, and for HTTP the status and header
// fields. A response of another protocol (file:) has status 0. Fields that
// came more than once are joined with ", " in allHeaderFields(); each one
// is kept as it came in headerLines() (Set-Cookie values hold commas).
// Value type; thread-safe for concurrent const use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/Net/URLRequest.h"

namespace plat {

class URLResponse {
 private:
  // Where a field's name and value sit in a response's buffer.
  struct Span {
    uint32_t at = 0, size = 0;
  };
  struct Field {
    Span name, value;
  };
  struct State;

 public:
  // An HTTP response's header lines gathered as they come off the wire,
  // into one buffer: two strings per field cost more than the rest of a
  // small answer's handling. The lines go straight into the
  // response-to-be's own state, which responseWithHeaderBlock takes over,
  // and are split into fields only where a caller asks for more than a
  // field's values (a look-up reads the lines as they are). Move-only: two
  // responses never share a state being filled.
  class HeaderBlock {
   public:
    HeaderBlock() = default;
    HeaderBlock(HeaderBlock&&) noexcept = default;
    HeaderBlock& operator=(HeaderBlock&&) noexcept = default;
    HeaderBlock(const HeaderBlock&) = delete;
    HeaderBlock& operator=(const HeaderBlock&) = delete;
    ~HeaderBlock();

    // One line as curl hands it over ("Name: value" and its line end, no
    // line break within): blanks around the name and the value are
    // trimmed; a line without ":" makes no field. False for a blank line
    // (the header's end), which adds nothing.
    bool addLine(std::string_view line);
    // Makes the state, with room for a usual response's lines and fields,
    // ahead of the first line: the transfer does it on the thread that
    // will let the response go, so that its blocks are made and freed on
    // one thread (a block freed on another costs glibc the most).
    void reserve();
    void clear();

   private:
    friend class URLResponse;
    static constexpr size_t kReservedText = 384;
    static constexpr size_t kReservedFields = 16;
    // Response states each thread keeps for reuse: enough for the loads a
    // service runs at once and the responses their fetchers still hold.
    static constexpr size_t kKeptStates = 32;
    std::shared_ptr<State> state_;
  };

  URLResponse() = default;
  // An HTTP response.
  URLResponse(URL url, int32_t statusCode, std::vector<std::pair<std::string, std::string>> headerLines);
  // An HTTP response with the fields of `block`.
  static URLResponse responseWithHeaderBlock(URL url, int32_t statusCode, HeaderBlock block);
  // A response of another protocol.
  static URLResponse nonHTTPResponse(URL url, std::string mimeType, int64_t expectedLength);

  const plat::URL& url() const { return state().url; }
  bool isHTTPResponse() const { return state().isHTTP; }
  // 0 for a non-HTTP response.
  int32_t statusCode() const { return state().status; }
  const HTTPHeaderFields& allHeaderFields() const;
  const std::vector<std::pair<std::string, std::string>>& headerLines() const;
  std::vector<std::string> valuesForHeaderField(std::string_view name) const;
  std::optional<std::string> valueForHeaderField(std::string_view name) const;
  // The media type of "Content-Type" in lower case, without parameters.
  const std::string& MIMEType() const { return typeAndLength().mimeType; }
  // "Content-Length", or -1 when unknown.
  int64_t expectedContentLength() const { return typeAndLength().expectedLength; }

  std::string description() const;

 private:
  // A response never changes once made, and every message, fetcher and
  // cache entry that keeps one holds a copy: the copies share it.
  struct State {
    // A usual response's text and fields live in the state's own block
    // (a larger one only past it): with the state from the thread's kept
    // blocks, a response costs no allocation of its own.
    static constexpr size_t kInlineBytes = 832;
    // Not value-initialized: the inline bytes are the resource's to fill.
    State() {}
    alignas(std::max_align_t) std::byte inlineBytes[kInlineBytes];
    std::pmr::monotonic_buffer_resource storage{inlineBytes, kInlineBytes};
    plat::URL url;
    bool isHTTP = false;
    int32_t status = 0;
    // Either the lines as given to a header block, each trimmed and ended
    // by "\n" (`fromLines`), or the fields' names and values one after
    // another, which `fields` points into.
    std::pmr::string block{&storage};
    bool fromLines = false;
    // Where each line starts in a block of lines (each starts with its
    // first non-blank character, which a look-up compares first).
    std::pmr::vector<uint32_t> lineStarts{&storage};
    std::string_view line(size_t i) const {
      const size_t end = i + 1 < lineStarts.size() ? lineStarts[i + 1] : block.size();
      return std::string_view(block).substr(lineStarts[i], end - 1 - lineStarts[i]);
    }
    // Of a block of lines, split on first use (see spans()).
    mutable std::once_flag fieldsSplit;
    mutable std::pmr::vector<Field> fields{&storage};
    const std::pmr::vector<Field>& spans() const;
    // Read from the fields on first use, like the lines and the map: a
    // fetch that never asks costs no look for them.
    mutable std::once_flag typeAndLengthMade;
    mutable std::string mimeType;
    mutable int64_t expectedLength = -1;
    std::string_view text(Span span) const { return std::string_view(block).substr(span.at, span.size); }
    // The lines and the map are made on their first use: most responses
    // are only asked for a field or two, which the block answers.
    mutable std::once_flag linesMade;
    mutable std::vector<std::pair<std::string, std::string>> lines;
    mutable std::once_flag fieldsMade;
    mutable HTTPHeaderFields map;
  };
  static void readTypeAndLength(const State& s);
  // Each value of the field `name`, in order, from the state's lines or fields.
  template <class Visit>
  static void forEachValue(const State& s, std::string_view name, Visit&& visit);
  const State& typeAndLength() const;
  static const State& emptyState();
  const State& state() const { return state_ ? *state_ : emptyState(); }

  std::shared_ptr<const State> state_;
};

}  // namespace plat
