// Streams of audio data and the C-stream file behind them. Usable from any
// thread: each operation runs under the object's reader-writer lock.
#pragma once

#include <cstddef>
#include <cstdio>

namespace ostra {

class InStream {
 public:
  // Bytes read, or -1.
  virtual int Read(void* buf, int len) = 0;
  // 0 when the stream can be read again from its start, else -1.
  virtual int Rewind() { return -1; }
  virtual ~InStream() = default;
};

class OutStream {
 public:
  virtual bool Write(const void* buf, int len) = 0;
  virtual int Rewind() { return -1; }
  virtual ~OutStream() = default;
};

class FileWrapper : public InStream, public OutStream {
 public:
  static const size_t kMaxFileNameSize = 1024;
  static FileWrapper* Create();

  // One rewind for both sides: back to the start of the file.
  int Rewind() override = 0;
  virtual bool Open() const = 0;
  virtual int OpenFile(const char* fileNameUTF8, bool readOnly, bool loop = false, bool text = false) = 0;
  virtual int CloseFile() = 0;
  virtual int SetMaxFileSize(size_t bytes) = 0;
  virtual int Flush() = 0;
  virtual int FileName(char* fileNameUTF8, size_t size) const = 0;
  virtual int WriteText(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

}  // namespace ostra
