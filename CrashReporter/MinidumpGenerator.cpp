/*
 * Turns a filled CrashSnapshot and the facts read at install into a minidump, one stream per
 * writer method. write() reads the memory map, reserves the header and the stream directory, then
 * runs the writers in a fixed order; each places its data in the file and ends with putDirectory.
 * The methods share scratch_: the thread list leaves context positions for the exception stream
 * and memory blocks for the memory list, and the map text serves the address lookups until
 * writeProcFile reuses its buffer. Large data goes there because the code runs on a crash path,
 * where nothing may be allocated from the heap.
 */
#include "CrashReporter/MinidumpGenerator.h"

#include <cpuid.h>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "CrashReporter/MinidumpFormat.h"
#include "CrashReporter/SignalSafe.h"

namespace kavora_tarnwick {

namespace {

// Has to match the number of putDirectory calls in a full run of write(), since the directory is
// reserved from it before any stream is written. A new stream needs this raised.
constexpr uint32_t kStreamCount = 13;  // with the exception stream
constexpr uint32_t kFailed = UINT32_MAX;
constexpr uint32_t kMiscInfoProcessId = 1;
constexpr uint32_t kMiscInfoProcessTimes = 2;

bool putDirectory(MinidumpFileWriter& file, MDDirectoryOut& dir, uint32_t type, uint32_t size, uint32_t rva) {
  const MDDirectory entry{type, {size, rva}};
  // Entries are 12 bytes and land in call order, so the third stream goes to dir.rva + 24.
  const bool ok = file.write(dir.rva + dir.index * sizeof(MDDirectory), &entry, sizeof entry);
  ++dir.index;
  return ok;
}

// Fills the file's register record from a captured slot. A thread that gave no registers gets a
// zeroed context, whose rsp of 0 later makes writeThreadList use the placeholder stack.
void toContext(const ThreadSlot& t, MDContextAMD64& c) {
  std::memset(&c, 0, sizeof c);
  c.contextFlags = kContextAMD64Full;
  if (!t.hasRegisters) return;
  const greg_t* g = t.gregs;
  c.rax = static_cast<uint64_t>(g[REG_RAX]);
  c.rbx = static_cast<uint64_t>(g[REG_RBX]);
  c.rcx = static_cast<uint64_t>(g[REG_RCX]);
  c.rdx = static_cast<uint64_t>(g[REG_RDX]);
  c.rsi = static_cast<uint64_t>(g[REG_RSI]);
  c.rdi = static_cast<uint64_t>(g[REG_RDI]);
  c.rbp = static_cast<uint64_t>(g[REG_RBP]);
  c.rsp = static_cast<uint64_t>(g[REG_RSP]);
  c.r8 = static_cast<uint64_t>(g[REG_R8]);
  c.r9 = static_cast<uint64_t>(g[REG_R9]);
  c.r10 = static_cast<uint64_t>(g[REG_R10]);
  c.r11 = static_cast<uint64_t>(g[REG_R11]);
  c.r12 = static_cast<uint64_t>(g[REG_R12]);
  c.r13 = static_cast<uint64_t>(g[REG_R13]);
  c.r14 = static_cast<uint64_t>(g[REG_R14]);
  c.r15 = static_cast<uint64_t>(g[REG_R15]);
  c.rip = static_cast<uint64_t>(g[REG_RIP]);
  c.eflags = static_cast<uint32_t>(g[REG_EFL]);
  // CSGSFS packs cs, gs and fs in its low three 16-bit halves.
  const uint64_t seg = static_cast<uint64_t>(g[REG_CSGSFS]);
  // For example 0x002B000000000033 gives cs 0x33 with gs and fs 0; the top 16 bits are not used.
  c.cs = static_cast<uint16_t>(seg & 0xFFFF);
  c.gs = static_cast<uint16_t>((seg >> 16) & 0xFFFF);
  c.fs = static_cast<uint16_t>((seg >> 32) & 0xFFFF);
  if (t.hasFloat) {
    std::memcpy(c.fltSave, t.fpregs, sizeof c.fltSave);
    std::memcpy(&c.mxCsr, t.fpregs + 24, 4);  // MXCSR sits at byte 24 of the FXSAVE image
  }
}

// Reads lower-case hex digits as the kernel prints them in the maps file and leaves p on the first
// other character. From "7f3a-" it answers 0x7f3a with p at the dash; with no digit it answers 0
// and p does not move.
uint64_t parseHex(const char*& p, const char* end) {
  uint64_t v = 0;
  while (p < end) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    v = (v << 4) | static_cast<uint64_t>(d);
    ++p;
  }
  return v;
}

// Reads a whole /proc file into `buf`; answers its length.
size_t readProcFile(const char* path, char* buf, size_t cap) {
  // Raw system calls, since stdio may allocate or take locks that the crashed thread holds. The
  // text is not zero-terminated, and a file that cannot be opened gives length 0, just like an
  // empty one.
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return 0;
  size_t len = 0;
  // /proc hands out its files in pieces, so one read is not enough. Text beyond cap is dropped.
  while (len < cap) {
    const long n = ::syscall(SYS_read, fd, buf + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    len += static_cast<size_t>(n);
  }
  ::syscall(SYS_close, fd);
  return len;
}

// The GNU build id of the image whose program headers are given.
size_t findBuildId(const ElfW(Phdr) * phdr, size_t phnum, uint64_t bias, const uint8_t** id) {
  // Walks the notes in the image's own memory. A note is a 12-byte header, the name and the
  // descriptor, the latter two each padded to 4 bytes: a 20-byte build id with the name "GNU" and
  // its zero takes 12 + 4 + 20 = 36 bytes. The id is not copied; the pointer leads into the mapped
  // image. 0 means none was found.
  for (size_t i = 0; i < phnum; ++i) {
    if (phdr[i].p_type != PT_NOTE) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(bias + phdr[i].p_vaddr);
    const uint8_t* end = p + phdr[i].p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const uint8_t* name = p + sizeof(ElfW(Nhdr));
      const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
          desc + note->n_descsz <= end) {
        *id = desc;
        return note->n_descsz;
      }
      p = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
  return 0;
}

}  // namespace

bool MinidumpGenerator::addBlock(uint64_t start, uint32_t size, uint32_t rva) {
  // When the table is full the range is just missing from the memory list; a thread's own record
  // still points at its stack bytes.
  if (blockCount_ >= GeneratorScratch::kMaxBlocks) return false;
  scratch_.blocks[blockCount_++] = {start, size, rva};
  return true;
}

// Looks an address up in the map text taken at the start of write(), so it must not be called
// after writeProcFile has overwritten that buffer. The outputs are set only when a mapping is
// found, and a guard page counts as found with readable false, so callers test both.
bool MinidumpGenerator::findRegion(uint64_t address, uint64_t* start, uint64_t* end, bool* readable) const {
  const char* p = scratch_.maps;
  const char* limit = scratch_.maps + scratch_.mapsLength;
  while (p < limit) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(limit - p)));
    if (!lineEnd) lineEnd = limit;
    const char* q = p;
    const uint64_t s = parseHex(q, lineEnd);
    if (q < lineEnd && *q == '-') ++q;
    const uint64_t e = parseHex(q, lineEnd);
    // The end is exclusive: with "7ffd1000-7ffd3000 rw-p", address 0x7ffd2fff matches and
    // 0x7ffd3000 does not. After the second number q stands on the space, so q[1] is the read
    // permission.
    if (address >= s && address < e) {
      *start = s;
      *end = e;
      *readable = q + 1 < lineEnd && q[1] == 'r';
      return true;
    }
    p = lineEnd + 1;
  }
  return false;
}

bool MinidumpGenerator::write(const char* path) {
  // Taken first because the stack and code lookups below depend on it.
  scratch_.mapsLength = readProcFile("/proc/self/maps", scratch_.maps, GeneratorScratch::kMapsBytes);
  blockCount_ = 0;
  if (!file_.open(path)) return false;
  // The first allocation, so the header gets offset 0, where readers expect it. The directory
  // follows at 32; its 13 entries take 156 bytes, rounded to 160, and the first stream begins at
  // 192.
  const uint32_t headerRva = file_.allocate(sizeof(MDHeader));
  const bool withException = snapshot_.signal != 0;
  // A dump made without a signal has no exception stream, and its directory is one entry shorter.
  const uint32_t streams = withException ? kStreamCount : kStreamCount - 1;
  MDDirectoryOut dir{file_.allocate(streams * sizeof(MDDirectory)), 0};
  if (headerRva == kFailed || dir.rva == kFailed) return false;
  MDHeader header{};
  header.signature = kMinidumpSignature;
  header.version = kMinidumpVersion;
  header.streamCount = streams;
  header.streamDirectoryRva = dir.rva;
  header.timeDateStamp = static_cast<uint32_t>(safeWallSeconds());
  // The order matters. The thread list comes first because the memory list and the exception
  // stream use what it records, and the maps stream has to precede the first writeProcFile, which
  // overwrites its text. The first failure skips the remaining streams, whose directory entries
  // then stay zero.
  bool ok = file_.write(headerRva, &header, sizeof header) && writeThreadList(dir) && writeMemoryList(dir) &&
            writeSystemInfo(dir) && writeModuleList(dir) && writeMiscInfo(dir) && writeReporterInfo(dir) &&
            (!withException || writeException(dir)) && writeMapsStream(dir) &&
            writeProcFile(dir, kStreamLinuxProcStatus, "/proc/self/status") &&
            writeProcFile(dir, kStreamLinuxCmdLine, "/proc/self/cmdline") &&
            writeProcFile(dir, kStreamLinuxAuxv, "/proc/self/auxv") && writeThreadNames(dir) &&
            writeProcFile(dir, kStreamLinuxCpuInfo, "/proc/cpuinfo");
  // close() stands on the left so that it runs, and trims the file, even after a stream failed.
  ok = file_.close() && ok;
  return ok;
}

bool MinidumpGenerator::writeThreadList(MDDirectoryOut& dir) {
  const uint32_t count = snapshot_.threadCount;
  const uint32_t size = 4 + count * static_cast<uint32_t>(sizeof(MDThread));
  // The whole array is reserved at once to keep the records adjacent, while contexts and stacks go
  // behind it. For 3 threads that is 4 + 3 * 48 = 148 bytes.
  const uint32_t rva = file_.allocate(size);
  if (rva == kFailed || !file_.write(rva, &count, 4)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const ThreadSlot& t = snapshot_.threads[i];
    MDContextAMD64 context;
    toContext(t, context);
    MDThread record{};
    record.threadId = static_cast<uint32_t>(t.tid);
    record.threadContext.dataSize = sizeof context;
    record.threadContext.rva = file_.allocate(sizeof context);
    // A failed allocation needs no test of its own: its position UINT32_MAX makes the write fail.
    if (!file_.write(record.threadContext.rva, &context, sizeof context)) return false;
    // Kept under the thread's index for writeException, which points at this same context.
    scratch_.threadContextRva[i] = record.threadContext.rva;

    // The stack from just below the stack pointer (the red zone) to the end
    // of its mapping, cut at kMaxStackBytes; the main thread's ends below
    // the arguments and the environment at its top.
    uint64_t start = 0, end = 0;
    bool readable = false;
    const uint64_t sp = context.rsp;
    // After a stack overflow the stack pointer may sit in the guard page
    // just below the stack: the stack is then the mapping above it.
    bool found = sp && findRegion(sp, &start, &end, &readable) && readable;
    // One page up reaches the stack when sp lies in the guard page below it; start is then above
    // sp.
    if (sp && !found) found = findRegion(sp + 4096, &start, &end, &readable) && readable;
    const uint64_t startup = facts_.startupBlockStart;
    // Only the mapping that holds the startup block is shortened, so other threads' stacks keep
    // their end. An unknown block is 0, which is never above start.
    if (found && startup > start && startup <= end) end = startup;
    // Shortening can bring end down to sp or below it. Without this test the length would wrap
    // around to a huge value.
    if (found && sp >= end) found = false;
    if (found) {
      // The 128 bytes below sp may hold live data of a leaf function. With a mapping from 0x7000,
      // sp 0x8000 starts the copy at 0x7F80, while sp 0x7040 starts it at 0x7000.
      const uint64_t from = sp >= start + 128 ? sp - 128 : start;
      // The cut drops the high addresses, so the newest frames, next to sp, are kept.
      const uint64_t to = end - from > kMaxStackBytes ? from + kMaxStackBytes : end;
      const uint32_t length = static_cast<uint32_t>(to - from);
      const uint32_t stackRva = file_.allocate(length);
      // A stack that cannot be copied does not end the dump: the record keeps an empty stack
      // location and the registers are still reported.
      if (stackRva != kFailed && file_.write(stackRva, reinterpret_cast<const void*>(from), length)) {
        record.stack = {from, {length, stackRva}};
        // The memory list will point at these same file bytes, so the stack is stored once.
        addBlock(from, length, stackRva);
      }
    } else {
      // No stack to copy (a stack pointer of 0 or outside every mapping):
      // a marked placeholder, so that every thread has a stack a reader
      // can show.
      const uint32_t stackRva = file_.allocate(sizeof kPlaceholderStack);
      if (stackRva == kFailed || !file_.write(stackRva, kPlaceholderStack, sizeof kPlaceholderStack)) return false;
      record.stack = {kPlaceholderStackAddress, {static_cast<uint32_t>(sizeof kPlaceholderStack), stackRva}};
      addBlock(kPlaceholderStackAddress, sizeof kPlaceholderStack, stackRva);
    }
    // Written last, because the stack and context positions are known only now.
    if (!file_.write(rva + 4 + i * static_cast<uint32_t>(sizeof(MDThread)), &record, sizeof record)) return false;
  }
  return putDirectory(file_, dir, kStreamThreadList, size, rva);
}

// Runs after writeThreadList, whose stacks are already in scratch_.blocks, and adds the code bytes
// before the count is taken.
bool MinidumpGenerator::writeMemoryList(MDDirectoryOut& dir) {
  // The bytes around the faulting instruction: at most 128 either side,
  // kept inside its mapping.
  if (snapshot_.signal) {
    for (uint32_t i = 0; i < snapshot_.threadCount; ++i) {
      const ThreadSlot& t = snapshot_.threads[i];
      // Without registers there is no instruction address to copy around.
      if (t.tid != snapshot_.crashingTid || !t.hasRegisters) continue;
      const uint64_t pc = static_cast<uint64_t>(t.gregs[REG_RIP]);
      uint64_t start = 0, end = 0;
      bool readable = false;
      if (findRegion(pc, &start, &end, &readable) && readable) {
        // Comparing distances instead of computing pc - 128 first avoids wrapping near address 0.
        // For pc 0x401050 in a mapping from 0x401000, the copy runs from 0x401000 to 0x4010D0, 208
        // bytes. A pc outside every mapping, as after a call through a null pointer, adds nothing.
        const uint64_t from = pc - start > 128 ? pc - 128 : start;
        const uint64_t to = end - pc > 128 ? pc + 128 : end;
        const uint32_t length = static_cast<uint32_t>(to - from);
        const uint32_t bytesRva = file_.allocate(length);
        if (bytesRva != kFailed && file_.write(bytesRva, reinterpret_cast<const void*>(from), length)) {
          addBlock(from, length, bytesRva);
        }
      }
    }
  }
  const uint32_t count = static_cast<uint32_t>(blockCount_);
  const uint32_t size = 4 + count * static_cast<uint32_t>(sizeof(MDMemoryDescriptor));
  const uint32_t rva = file_.allocate(size);
  if (rva == kFailed || !file_.write(rva, &count, 4)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& b = scratch_.blocks[i];
    const MDMemoryDescriptor d{b.start, {b.size, b.rva}};
    if (!file_.write(rva + 4 + i * static_cast<uint32_t>(sizeof d), &d, sizeof d)) return false;
  }
  return putDirectory(file_, dir, kStreamMemoryList, size, rva);
}

bool MinidumpGenerator::writeSystemInfo(MDDirectoryOut& dir) {
  MDSystemInfo info{};
  info.processorArchitecture = kProcessorArchitectureAMD64;
  // The field is one byte: without the limit 300 processors would be stored as 44.
  info.numberOfProcessors = static_cast<uint8_t>(facts_.processorCount > 255 ? 255 : facts_.processorCount);
  info.majorVersion = facts_.osMajor;
  info.minorVersion = facts_.osMinor;
  info.buildNumber = facts_.osBuild;
  info.platformId = kPlatformLinux;
  // The processor as cpuid names it: vendor, family, model and stepping,
  // and its feature bits (a reader tells what code could run from them).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    // cpuid spreads the 12 vendor characters over ebx, edx and ecx in that order, not in register
    // order.
    info.cpuVendorId[0] = ebx;
    info.cpuVendorId[1] = edx;
    info.cpuVendorId[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.cpuVersionInformation = eax;
    info.cpuFeatureInformation = edx;
    // The extended family counts only when the base family is 15, the extended model only for
    // families 6 and 15. For eax 0x000906EA the family is 6, the model 0x9E and the stepping 0xA,
    // so processorRevision becomes 0x9E0A. For 0x00800F11 the family is 15 + 8 = 23.
    const uint32_t baseFamily = (eax >> 8) & 0xf, baseModel = (eax >> 4) & 0xf;
    const uint32_t family = baseFamily == 0xf ? baseFamily + ((eax >> 20) & 0xff) : baseFamily;
    const uint32_t model = baseFamily == 0x6 || baseFamily == 0xf ? baseModel | (((eax >> 16) & 0xf) << 4) : baseModel;
    info.processorLevel = static_cast<uint16_t>(family);
    info.processorRevision = static_cast<uint16_t>((model << 8) | (eax & 0xf));
  }
  // __get_cpuid answers 0 for a leaf the processor lacks, and the field then stays 0.
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) info.cpuAmdExtendedFeatures = edx;
  // The string goes out before the record, which has to contain its position.
  info.csdVersionRva = file_.writeString(facts_.osDescription);
  if (info.csdVersionRva == kFailed) return false;
  const uint32_t rva = file_.allocate(sizeof info);
  return file_.write(rva, &info, sizeof info) && putDirectory(file_, dir, kStreamSystemInfo, sizeof info, rva);
}

bool MinidumpGenerator::writeModuleList(MDDirectoryOut& dir) {
  // The loader's list is read without its lock: a crash inside dlopen must
  // not hang here. The main executable (empty name) is listed first.
  uint32_t count = 0;
  for (const link_map* m = _r_debug.r_map; m; m = m->l_next) ++count;
  const uint32_t size = 4 + count * static_cast<uint32_t>(sizeof(MDModule));
  const uint32_t rva = file_.allocate(size);
  if (rva == kFailed || !file_.write(rva, &count, 4)) return false;
  uint32_t index = 0;
  // The list could change between the two passes; stopping at count keeps the records inside the
  // space reserved for them.
  for (const link_map* m = _r_debug.r_map; m && index < count; m = m->l_next, ++index) {
    const bool isMain = !m->l_name || !m->l_name[0];
    const ElfW(Phdr)* phdr = nullptr;
    size_t phnum = 0;
    uint64_t bias = m->l_addr;
    if (isMain) {
      phdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
      phnum = getauxval(AT_PHNUM);
      for (size_t i = 0; i < phnum; ++i) {
        // The load bias is where the program headers are minus where they were linked to be.
        // Headers at 0x555555554040 with p_vaddr 0x40 give 0x555555554000; an executable loaded at
        // its linked addresses gives 0.
        if (phdr[i].p_type == PT_PHDR) bias = reinterpret_cast<uint64_t>(phdr) - phdr[i].p_vaddr;
      }
    } else {
      const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(m->l_addr);
      // Shared objects are linked at 0, so their ELF header starts the image.
      if (m->l_addr && std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) == 0) {
        // Reached only after the ELF magic matched. Otherwise phnum stays 0, and the module is
        // listed by name with base and size 0 and no build id.
        phdr = reinterpret_cast<const ElfW(Phdr)*>(m->l_addr + ehdr->e_phoff);
        phnum = ehdr->e_phnum;
      }
    }
    MDModule module{};
    uint64_t low = UINT64_MAX, high = 0;
    for (size_t i = 0; i < phnum; ++i) {
      if (phdr[i].p_type != PT_LOAD) continue;
      // Segments are mapped in whole pages, so the image begins at the page that holds its lowest
      // segment.
      const uint64_t s = phdr[i].p_vaddr & ~uint64_t{0xFFF};
      if (s < low) low = s;
      if (phdr[i].p_vaddr + phdr[i].p_memsz > high) high = phdr[i].p_vaddr + phdr[i].p_memsz;
    }
    if (low != UINT64_MAX) {
      module.baseOfImage = bias + low;
      // Spans from the lowest to the highest loaded address, gaps included: segments from 0 up to
      // 0x61B0 give a size of 0x61B0.
      module.sizeOfImage = static_cast<uint32_t>(high - low);
    }
    // The loader gives the main executable an empty name, so its path comes from the facts read at
    // install.
    const char* name = isMain ? facts_.executablePath : m->l_name;
    module.moduleNameRva = file_.writeString(name);
    if (module.moduleNameRva == kFailed) return false;
    const uint8_t* id = nullptr;
    const size_t idLength = phdr ? findBuildId(phdr, phnum, bias, &id) : 0;
    if (idLength) {
      // Signature and id are stored together: a 20-byte id makes a 24-byte record. A module
      // without an id keeps an empty cvRecord.
      const uint32_t cvRva = file_.allocate(4 + idLength);
      if (!file_.write(cvRva, &kCvSignatureElfBuildId, 4) || !file_.write(cvRva + 4, id, idLength)) return false;
      module.cvRecord = {static_cast<uint32_t>(4 + idLength), cvRva};
    }
    if (!file_.write(rva + 4 + index * static_cast<uint32_t>(sizeof module), &module, sizeof module)) return false;
  }
  return putDirectory(file_, dir, kStreamModuleList, size, rva);
}

bool MinidumpGenerator::writeMiscInfo(MDDirectoryOut& dir) {
  MDMiscInfo info{};
  info.sizeOfInfo = sizeof info;
  info.flags1 = kMiscInfoProcessId | kMiscInfoProcessTimes;
  info.processId = static_cast<uint32_t>(::getpid());
  info.processCreateTime = static_cast<uint32_t>(facts_.startSeconds);
  // The processor time the whole process used, in whole seconds.
  struct rusage usage{};
  if (::syscall(SYS_getrusage, RUSAGE_SELF, &usage) == 0) {
    info.processUserTime = static_cast<uint32_t>(usage.ru_utime.tv_sec);
    info.processKernelTime = static_cast<uint32_t>(usage.ru_stime.tv_sec);
  } else {
    // Takes back the times flag, so that a reader does not take the zeros for measured times.
    info.flags1 = kMiscInfoProcessId;
  }
  const uint32_t rva = file_.allocate(sizeof info);
  return file_.write(rva, &info, sizeof info) && putDirectory(file_, dir, kStreamMiscInfo, sizeof info, rva);
}

bool MinidumpGenerator::writeReporterInfo(MDDirectoryOut& dir) {
  MDReporterInfo info{};
  // The thread that runs this code, which need not be the one the dump is about.
  info.dumpThreadId = static_cast<uint32_t>(safeGettid());
  if (snapshot_.signal && snapshot_.crashingTid) {
    // Both ids hold in a dump for a signal; otherwise just the dump thread's id does, and the
    // requesting id stays 0.
    info.validity = 3;
    info.requestingThreadId = static_cast<uint32_t>(snapshot_.crashingTid);
  } else {
    info.validity = 1;
  }
  const uint32_t rva = file_.allocate(sizeof info);
  return file_.write(rva, &info, sizeof info) && putDirectory(file_, dir, kStreamReporterInfo, sizeof info, rva);
}

bool MinidumpGenerator::writeException(MDDirectoryOut& dir) {
  MDExceptionStream e{};
  e.threadId = static_cast<uint32_t>(snapshot_.crashingTid);
  e.exceptionRecord.exceptionCode = static_cast<uint32_t>(snapshot_.signal);
  e.exceptionRecord.exceptionFlags = snapshot_.exceptionFlags;
  e.exceptionRecord.exceptionAddress = snapshot_.faultAddress;
  for (uint32_t i = 0; i < snapshot_.threadCount; ++i) {
    if (snapshot_.threads[i].tid == snapshot_.crashingTid) {
      // Points at the context writeThreadList already wrote, without a second copy. If the
      // crashing thread is not in the snapshot, the location stays empty.
      e.threadContext = {sizeof(MDContextAMD64), scratch_.threadContextRva[i]};
    }
  }
  const uint32_t rva = file_.allocate(sizeof e);
  return file_.write(rva, &e, sizeof e) && putDirectory(file_, dir, kStreamException, sizeof e, rva);
}

bool MinidumpGenerator::writeMapsStream(MDDirectoryOut& dir) {
  // The text as captured at the start of write(), so it agrees with the lookups made for the
  // stacks.
  const uint32_t length = static_cast<uint32_t>(scratch_.mapsLength);
  const uint32_t rva = file_.allocate(length);
  return file_.write(rva, scratch_.maps, length) && putDirectory(file_, dir, kStreamLinuxMaps, length, rva);
}

bool MinidumpGenerator::writeThreadNames(MDDirectoryOut& dir) {
  const uint32_t count = snapshot_.threadCount;
  const uint32_t size = 4 + count * kThreadNameEntryBytes;
  const uint32_t rva = file_.allocate(size);
  if (rva == kFailed || !file_.write(rva, &count, 4)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // One entry is made per snapshot thread, in the same order as the thread list.
    const int32_t tid = snapshot_.threads[i].tid;
    char path[64];
    size_t len = 0;
    safeAppend(path, &len, sizeof path, "/proc/self/task/");
    safeAppendDecimal(path, &len, sizeof path, static_cast<uint64_t>(tid));
    safeAppend(path, &len, sizeof path, "/comm");
    // A thread's name is at most 15 bytes; the kernel ends it with a newline.
    char name[32];
    // One byte is held back for the terminator. A thread that has exited since has no comm file:
    // its length is 0 and its entry gets an empty name.
    size_t nameLength = readProcFile(path, name, sizeof name - 1);
    while (nameLength > 0 && (name[nameLength - 1] == '\n' || name[nameLength - 1] == '\0')) --nameLength;
    name[nameLength] = '\0';
    const uint32_t nameRva = file_.writeString(name);
    if (nameRva == kFailed) return false;
    uint8_t entry[kThreadNameEntryBytes];
    const uint32_t threadId = static_cast<uint32_t>(tid);
    const uint64_t nameRva64 = nameRva;
    // Put together by hand because the 64-bit position starts at byte 4, where an ordinary struct
    // would insert padding and grow to 16 bytes.
    std::memcpy(entry, &threadId, 4);
    std::memcpy(entry + 4, &nameRva64, 8);
    if (!file_.write(rva + 4 + i * kThreadNameEntryBytes, entry, sizeof entry)) return false;
  }
  return putDirectory(file_, dir, kStreamThreadNames, size, rva);
}

bool MinidumpGenerator::writeProcFile(MDDirectoryOut& dir, uint32_t type, const char* path) {
  // The maps text is no longer needed once the streams that read it are
  // written, so its space holds the smaller /proc files.
  char* buf = scratch_.maps;
  // A file that cannot be read gives length 0, and the stream is then listed as empty instead of
  // failing the dump.
  const size_t length = readProcFile(path, buf, GeneratorScratch::kMapsBytes);
  const uint32_t rva = file_.allocate(length);
  return file_.write(rva, buf, length) && putDirectory(file_, dir, type, static_cast<uint32_t>(length), rva);
}

}  // namespace kavora_tarnwick
