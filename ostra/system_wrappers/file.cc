/*
 * Wraps one C stream and tracks its mode, name and size under a reader-writer lock. Operations
 * that move, write or replace the stream take the lock for writing, while the plain queries share
 * it. A stream can close by itself, after a short read without looping or a failed write, and Open
 * then reports false.
 */
#include <cstdarg>
#include <cstring>

#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/rw_lock_wrapper.h"

namespace ostra {
namespace {

class FileWrapperImpl : public FileWrapper {
 public:
  FileWrapperImpl() : rwLock_(RWLockWrapper::CreateRWLock()) { fileNameUTF8_[0] = '\0'; }
  ~FileWrapperImpl() override {
    if (id_ != nullptr) fclose(id_);
    delete rwLock_;
  }

  int Read(void* buf, int length) override {
    WriteLockScoped lock(*rwLock_);
    if (length < 0 || id_ == nullptr) return -1;
    const int bytesRead = static_cast<int>(fread(buf, 1, static_cast<size_t>(length), id_));
    // Asking for 160 bytes with 100 left returns 100 and closes the file, so the next read gives
    // -1. A looping file stays open for Rewind.
    if (bytesRead != length && !looping_) CloseFileImpl();
    return bytesRead;
  }

  int Rewind() override {
    WriteLockScoped lock(*rwLock_);
    // A file opened read-only without looping cannot be rewound.
    if ((looping_ || !readOnly_) && id_ != nullptr) {
      sizeInBytes_ = 0;
      return fseek(id_, 0, SEEK_SET);
    }
    return -1;
  }

  bool Write(const void* buf, int length) override {
    WriteLockScoped lock(*rwLock_);
    if (buf == nullptr || length < 0 || readOnly_ || id_ == nullptr) return false;
    // A limit of 0 means none. With a limit of 1000 and 900 bytes written, a block of 160 is
    // refused whole; the file stays open and a block of 100 still fits.
    if (maxSizeInBytes_ > 0 && sizeInBytes_ + static_cast<size_t>(length) > maxSizeInBytes_) {
      fflush(id_);
      return false;
    }
    const size_t written = fwrite(buf, 1, static_cast<size_t>(length), id_);
    // A write that stores nothing closes the file, which also makes a dump using it inactive.
    if (written == 0 && length > 0) {
      CloseFileImpl();
      return false;
    }
    sizeInBytes_ += written;
    return true;
  }

  bool Open() const override {
    ReadLockScoped lock(*rwLock_);
    return open_;
  }

  int OpenFile(const char* fileNameUTF8, bool readOnly, bool loop, bool text) override {
    WriteLockScoped lock(*rwLock_);
    if (fileNameUTF8 == nullptr) return -1;
    const size_t length = strlen(fileNameUTF8);
    if (length > kMaxFileNameSize - 1) return -1;
    const char* mode = text ? (readOnly ? "rt" : "wt") : (readOnly ? "rb" : "wb");
    // Opened before the old stream is closed, so a failure leaves the current file in use. The
    // write modes empty an existing file.
    FILE* tmpId = fopen(fileNameUTF8, mode);
    if (tmpId == nullptr) return -1;
    memcpy(fileNameUTF8_, fileNameUTF8, length + 1);
    if (id_ != nullptr) fclose(id_);
    id_ = tmpId;
    looping_ = loop;
    readOnly_ = readOnly;
    open_ = true;
    sizeInBytes_ = 0;
    return 0;
  }

  int CloseFile() override {
    WriteLockScoped lock(*rwLock_);
    return CloseFileImpl();
  }

  int SetMaxFileSize(size_t bytes) override {
    WriteLockScoped lock(*rwLock_);
    // Stays in force for files opened later, as neither opening nor closing resets it.
    maxSizeInBytes_ = bytes;
    return 0;
  }

  int Flush() override {
    WriteLockScoped lock(*rwLock_);
    return id_ != nullptr ? fflush(id_) : -1;
  }

  int FileName(char* fileNameUTF8, size_t size) const override {
    ReadLockScoped lock(*rwLock_);
    const size_t length = strlen(fileNameUTF8_);
    if (length == 0 || size == 0) return -1;
    // Cuts a long name to fit: "dump.rtp" with size 5 gives "dump" and the terminator.
    const size_t copied = length < size ? length : size - 1;
    memcpy(fileNameUTF8, fileNameUTF8_, copied);
    fileNameUTF8[copied] = '\0';
    return 0;
  }

  int WriteText(const char* format, ...) override {
    WriteLockScoped lock(*rwLock_);
    if (format == nullptr || readOnly_ || id_ == nullptr) return -1;
    va_list args;
    va_start(args, format);
    const int written = vfprintf(id_, format, args);
    va_end(args);
    if (written < 0) {
      CloseFileImpl();
      return -1;
    }
    return written;
  }

 private:
  // The caller must hold the lock for writing. Closing again does no harm, so CloseFile may be
  // called with nothing open.
  int CloseFileImpl() {
    if (id_ != nullptr) {
      fclose(id_);
      id_ = nullptr;
    }
    fileNameUTF8_[0] = '\0';
    open_ = false;
    return 0;
  }

  RWLockWrapper* rwLock_;
  FILE* id_ = nullptr;
  bool open_ = false;
  bool looping_ = false;
  bool readOnly_ = false;
  size_t maxSizeInBytes_ = 0;
  size_t sizeInBytes_ = 0;
  char fileNameUTF8_[kMaxFileNameSize];
};

}  // namespace

FileWrapper* FileWrapper::Create() { return new FileWrapperImpl(); }

}  // namespace ostra
