// Writes a minidump of this process from a CrashSnapshot: threads with
// registers and stacks, the bytes around the faulting instruction, the
// loader's modules with their ELF build ids, system and process facts, the
// exception, the thread names and the Linux /proc streams (with the
// processor's /proc/cpuinfo). Runs on the crashing thread inside
// the signal handler: no heap, no locks, no stdio; its scratch space (for
// /proc/self/maps and the memory-block list) is reserved beforehand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CrashReporter/CrashSnapshot.h"
#include "CrashReporter/MinidumpFileWriter.h"

namespace kavora_tarnwick {

// Reserved once at install; the generator borrows it for one write.
struct GeneratorScratch {
  static constexpr size_t kMapsBytes = 4 * 1024 * 1024;
  static constexpr int kMaxBlocks = 2 * kMaxDumpThreads + 4;
  struct Block {
    uint64_t start;
    uint32_t size;
    uint32_t rva;
  };
  Block blocks[kMaxBlocks];
  uint32_t threadContextRva[kMaxDumpThreads];
  size_t mapsLength;
  char maps[kMapsBytes];
};

// Stacks are cut at this many bytes above the stack pointer, so that a deep
// recursion still gives a dump of a size a server takes.
inline constexpr size_t kMaxStackBytes = 256 * 1024;
// What stands for the stack of a thread whose stack cannot be read, at a
// marked address.
inline constexpr uint32_t kPlaceholderStack[4] = {0xDEADBEEF, 0, 0xDEADBEEF, 0};
inline constexpr uint64_t kPlaceholderStackAddress = 0xDEADBEEF;

struct MDDirectoryOut {
  uint32_t rva;
  uint32_t index;
};

class MinidumpGenerator {
 public:
  MinidumpGenerator(const CrashSnapshot& snapshot, const ProcessFacts& facts, GeneratorScratch& scratch)
      : snapshot_(snapshot), facts_(facts), scratch_(scratch) {}
  // Writes the whole file at `path` (which must not exist).
  bool write(const char* path);

 private:
  bool writeThreadList(MDDirectoryOut& dir);
  bool writeMemoryList(MDDirectoryOut& dir);
  bool writeSystemInfo(MDDirectoryOut& dir);
  bool writeModuleList(MDDirectoryOut& dir);
  bool writeMiscInfo(MDDirectoryOut& dir);
  bool writeReporterInfo(MDDirectoryOut& dir);
  bool writeException(MDDirectoryOut& dir);
  bool writeProcFile(MDDirectoryOut& dir, uint32_t type, const char* path);
  // Each thread's name from /proc/self/task/<tid>/comm.
  bool writeThreadNames(MDDirectoryOut& dir);
  bool writeMapsStream(MDDirectoryOut& dir);
  // The [start, end) of the mapping holding `address`, from the maps text.
  bool findRegion(uint64_t address, uint64_t* start, uint64_t* end, bool* readable) const;
  bool addBlock(uint64_t start, uint32_t size, uint32_t rva);

  const CrashSnapshot& snapshot_;
  const ProcessFacts& facts_;
  GeneratorScratch& scratch_;
  MinidumpFileWriter file_;
  int blockCount_ = 0;
};

}  // namespace kavora_tarnwick
