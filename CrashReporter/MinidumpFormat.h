// The on-disk records of the minidump container (little-endian, packed), for
// the streams this writer makes on x86-64 Linux. Plain data, no owner.
#pragma once

#include <cstdint>

namespace kavora_tarnwick {

#pragma pack(push, 1)
// Says where a piece of data lies: rva is its offset from the start of the file, as
// MinidumpFileWriter::allocate answers it, not an address in memory. Both fields zero mean there
// is no such data.
struct MDLocation {
  uint32_t dataSize;
  uint32_t rva;
};
// Ties an address range of the crashed process to the file bytes copied from it; the length is
// memory.dataSize.
struct MDMemoryDescriptor {
  uint64_t startOfMemoryRange;
  MDLocation memory;
};
// Sits at offset 0. Readers find the rest through streamDirectoryRva, where streamCount
// MDDirectory entries of 12 bytes follow one another.
struct MDHeader {
  uint32_t signature;
  uint32_t version;
  uint32_t streamCount;
  uint32_t streamDirectoryRva;
  uint32_t checksum;
  uint32_t timeDateStamp;
  uint64_t flags;
};
struct MDDirectory {
  uint32_t streamType;
  MDLocation location;
};
// Entry of the thread list. The stack and the register context lie elsewhere in the file and are
// pointed to from here.
struct MDThread {
  uint32_t threadId;
  uint32_t suspendCount;
  uint32_t priorityClass;
  uint32_t priority;
  uint64_t teb;
  MDMemoryDescriptor stack;
  MDLocation threadContext;
};
// The field order fixes the offsets: fltSave begins at byte 256, after 48 bytes of pHome, 24 of
// flags and segments, 48 of debug registers and 136 of general registers and rip. mxCsr repeats a
// value that is also inside fltSave.
struct MDContextAMD64 {
  uint64_t pHome[6];
  uint32_t contextFlags;
  uint32_t mxCsr;
  uint16_t cs, ds, es, fs, gs, ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t fltSave[512];  // the FXSAVE image, as the kernel's fpstate holds it
  uint8_t vectorRegister[26 * 16];
  uint64_t vectorControl;
  uint64_t debugControl, lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};
struct MDException {
  uint32_t exceptionCode;
  uint32_t exceptionFlags;
  uint64_t exceptionRecord;
  uint64_t exceptionAddress;
  uint32_t numberParameters;
  uint32_t unusedAlignment;
  uint64_t exceptionInformation[15];
};
// threadContext may share the file bytes of the same thread's MDThread entry.
struct MDExceptionStream {
  uint32_t threadId;
  uint32_t alignment;
  MDException exceptionRecord;
  MDLocation threadContext;
};
struct MDFixedFileInfo {
  uint32_t words[13];
};
// Without packing, a compiler would pad this to a multiple of 8, and entries after the first would
// be misplaced in the list.
struct MDModule {
  uint64_t baseOfImage;
  uint32_t sizeOfImage;
  uint32_t checksum;
  uint32_t timeDateStamp;
  uint32_t moduleNameRva;
  MDFixedFileInfo versionInfo;
  MDLocation cvRecord;
  MDLocation miscRecord;
  uint64_t reserved0;
  uint64_t reserved1;
};
struct MDSystemInfo {
  uint16_t processorArchitecture;
  uint16_t processorLevel;
  uint16_t processorRevision;
  uint8_t numberOfProcessors;
  uint8_t productType;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  uint32_t csdVersionRva;
  uint16_t suiteMask;
  uint16_t reserved2;
  uint32_t cpuVendorId[3];
  uint32_t cpuVersionInformation;
  uint32_t cpuFeatureInformation;
  uint32_t cpuAmdExtendedFeatures;
};
// One entry of the thread names stream: the name is a minidump string at a
// 64-bit offset, packed right after the 32-bit thread id (12 bytes).
inline constexpr uint32_t kThreadNameEntryBytes = 12;
// flags1 tells which of the later fields hold values; a field without its flag is to be ignored.
struct MDMiscInfo {
  uint32_t sizeOfInfo;
  uint32_t flags1;
  uint32_t processId;
  uint32_t processCreateTime;
  uint32_t processUserTime;
  uint32_t processKernelTime;
};
// validity has a bit for each of the two thread ids: 1 for the dump thread, 2 for the requesting
// one.
struct MDReporterInfo {
  uint32_t validity;
  uint32_t dumpThreadId;
  uint32_t requestingThreadId;
};
#pragma pack(pop)

// These sizes are part of the file format. A field added or widened, or the packing lost, stops
// the build here rather than yielding dumps that readers misparse.
static_assert(sizeof(MDHeader) == 32);
static_assert(sizeof(MDThread) == 48);
static_assert(sizeof(MDContextAMD64) == 1232);
static_assert(sizeof(MDExceptionStream) == 168);
static_assert(sizeof(MDModule) == 108);
static_assert(sizeof(MDSystemInfo) == 56);

inline constexpr uint32_t kMinidumpSignature = 0x504D444D;  // "MDMP"
inline constexpr uint32_t kMinidumpVersion = 0xA793;
inline constexpr uint32_t kStreamThreadList = 3;
inline constexpr uint32_t kStreamModuleList = 4;
inline constexpr uint32_t kStreamMemoryList = 5;
inline constexpr uint32_t kStreamException = 6;
inline constexpr uint32_t kStreamSystemInfo = 7;
inline constexpr uint32_t kStreamMiscInfo = 15;
inline constexpr uint32_t kStreamThreadNames = 24;
inline constexpr uint32_t kStreamReporterInfo = 0x4B760001;
inline constexpr uint32_t kStreamLinuxCpuInfo = 0x47670003;
inline constexpr uint32_t kStreamLinuxProcStatus = 0x47670004;
inline constexpr uint32_t kStreamLinuxCmdLine = 0x47670006;
inline constexpr uint32_t kStreamLinuxEnviron = 0x47670007;
inline constexpr uint32_t kStreamLinuxAuxv = 0x47670008;
inline constexpr uint32_t kStreamLinuxMaps = 0x47670009;
inline constexpr uint32_t kProcessorArchitectureAMD64 = 9;
inline constexpr uint32_t kPlatformLinux = 0x8201;
inline constexpr uint32_t kContextAMD64Full = 0x0010000F;  // control, integer, segments, floating point
inline constexpr uint32_t kCvSignatureElfBuildId = 0x4270454C;  // "LEpB": the module's whole ELF build id follows

}  // namespace kavora_tarnwick
