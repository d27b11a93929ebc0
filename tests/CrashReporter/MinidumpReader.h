// A small reader of our minidumps for the tests: the directory, threads,
// memory list, modules with their build ids, the exception and raw streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CrashReporter/MinidumpFormat.h"
#include "Platform/Foundation/Files.h"

namespace crash_test {

// One entry of the module list; buildId stays empty when the module's record is of another kind
// than an ELF build id.
struct ReadModule {
  uint64_t base;
  uint32_t size;
  std::string name;
  std::vector<uint8_t> buildId;
};

// Keeps the whole file in memory and decodes it anew at each call: an accessor finds its stream
// through the directory and reads fields through at(). A file that could not be read behaves like
// a dump without streams, so valid() is the way to tell the two apart.
class MinidumpReader {
 public:
  explicit MinidumpReader(const std::string& path) {
    if (auto bytes = plat::files::readFile(path)) data_ = std::move(*bytes);
  }
  // The size comes first, since header() of a shorter file would hold only default values.
  bool valid() const {
    return data_.size() >= sizeof(kavora_tarnwick::MDHeader) && header().signature == kavora_tarnwick::kMinidumpSignature;
  }
  size_t size() const { return data_.size(); }
  kavora_tarnwick::MDHeader header() const { return at<kavora_tarnwick::MDHeader>(0); }
  std::vector<kavora_tarnwick::MDDirectory> directory() const {
    std::vector<kavora_tarnwick::MDDirectory> out;
    const auto h = header();
    for (uint32_t i = 0; i < h.streamCount; ++i) {
      out.push_back(at<kavora_tarnwick::MDDirectory>(h.streamDirectoryRva + i * sizeof(kavora_tarnwick::MDDirectory)));
    }
    return out;
  }
  // The first directory entry of the type wins if there are several.
  std::optional<kavora_tarnwick::MDLocation> stream(uint32_t type) const {
    for (const auto& d : directory()) {
      if (d.streamType == type) return d.location;
    }
    return std::nullopt;
  }
  // Empty both for a missing stream and for one of length zero; stream() tells them apart.
  std::string streamText(uint32_t type) const {
    auto l = stream(type);
    return l ? std::string(reinterpret_cast<const char*>(data_.data()) + l->rva, l->dataSize) : std::string();
  }
  std::vector<kavora_tarnwick::MDThread> threads() const {
    std::vector<kavora_tarnwick::MDThread> out;
    auto l = stream(kavora_tarnwick::kStreamThreadList);
    if (!l) return out;
    const uint32_t n = at<uint32_t>(l->rva);
    // The records follow the 32-bit count directly, so thread 2 starts at rva + 4 + 96. The
    // strides here and in the other lists are sizes in the file, which the structs have to match.
    for (uint32_t i = 0; i < n; ++i) out.push_back(at<kavora_tarnwick::MDThread>(l->rva + 4 + i * 48));
    return out;
  }
  // The thread must come from this same dump, as its rva is an offset into this file.
  kavora_tarnwick::MDContextAMD64 context(const kavora_tarnwick::MDThread& t) const {
    return at<kavora_tarnwick::MDContextAMD64>(t.threadContext.rva);
  }
  std::vector<kavora_tarnwick::MDMemoryDescriptor> memory() const {
    std::vector<kavora_tarnwick::MDMemoryDescriptor> out;
    auto l = stream(kavora_tarnwick::kStreamMemoryList);
    if (!l) return out;
    const uint32_t n = at<uint32_t>(l->rva);
    for (uint32_t i = 0; i < n; ++i) out.push_back(at<kavora_tarnwick::MDMemoryDescriptor>(l->rva + 4 + i * 16));
    return out;
  }
  std::optional<kavora_tarnwick::MDExceptionStream> exception() const {
    auto l = stream(kavora_tarnwick::kStreamException);
    if (!l) return std::nullopt;
    return at<kavora_tarnwick::MDExceptionStream>(l->rva);
  }
  std::vector<ReadModule> modules() const {
    std::vector<ReadModule> out;
    auto l = stream(kavora_tarnwick::kStreamModuleList);
    if (!l) return out;
    const uint32_t n = at<uint32_t>(l->rva);
    for (uint32_t i = 0; i < n; ++i) {
      // 108 is no multiple of 8, so a record's 64-bit base may lie unaligned; at() copies the
      // bytes and so can read it anywhere.
      const auto m = at<kavora_tarnwick::MDModule>(l->rva + 4 + i * 108);
      ReadModule r{m.baseOfImage, m.sizeOfImage, string(m.moduleNameRva), {}};
      // The record is a 4-byte signature and then the id: a dataSize of 24 yields 20 bytes of
      // build id.
      if (m.cvRecord.dataSize > 4 && at<uint32_t>(m.cvRecord.rva) == kavora_tarnwick::kCvSignatureElfBuildId) {
        r.buildId.assign(data_.begin() + m.cvRecord.rva + 4, data_.begin() + m.cvRecord.rva + m.cvRecord.dataSize);
      }
      out.push_back(r);
    }
    return out;
  }
  // A MINIDUMP_STRING as UTF-8 (ASCII is all the tests need).
  std::string string(uint32_t rva) const {
    // The length counts bytes, not characters: "abc" has 6, read as three units at rva + 4, + 6
    // and + 8.
    const uint32_t bytes = at<uint32_t>(rva);
    std::string out;
    for (uint32_t i = 0; i < bytes / 2; ++i) out += static_cast<char>(at<uint16_t>(rva + 4 + i * 2));
    return out;
  }

  template <class T>
  T at(size_t offset) const {
    // A read that would pass the end of the file leaves the value-initialized v, so a cut-off dump
    // shows up as zero counts and fields instead of stopping the test process.
    T v{};
    if (offset + sizeof(T) <= data_.size()) std::memcpy(&v, data_.data() + offset, sizeof(T));
    return v;
  }

 private:
  std::vector<uint8_t> data_;
};

// The GNU build id of an ELF file on disk, from its section headers.
std::vector<uint8_t> buildIdOfFile(const std::string& path);

}  // namespace crash_test
