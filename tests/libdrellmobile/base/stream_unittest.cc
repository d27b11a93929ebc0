/*
 * Tests the stream classes: a ring buffer that reports state changes through events, a growable
 * memory stream, an adapter around another stream, and a file stream. Buffer events are posted to
 * the current thread's queue and not delivered at once, so the tests drain that queue before they
 * look at the counters. Reads and writes are checked by both result code and byte count, including
 * at the end of the data.
 */
#include "libdrellmobile/base/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "libdrellmobile/base/fifobuffer.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace {

// The events argument is a bit mask, so one callback can raise both counters.
struct EventCounter : public sigslot::has_slots<> {
  void OnEvent(StreamInterface*, int events, int) {
    if (events & SE_READ) ++reads;
    if (events & SE_WRITE) ++writes;
  }
  int reads = 0, writes = 0;
};

// A wait of 0 makes Get return at once when the queue is empty, so the loop delivers what is
// pending and then ends.
void Drain(Thread* thread) {
  Message msg;
  while (thread->Get(&msg, 0)) thread->Dispatch(&msg);
}

TEST(FifoBufferTest, WrapsAroundAndPostsOneEventPerTransition) {
  Thread* current = Thread::Current();
  FifoBuffer fifo(8, current);
  EventCounter counter;
  fifo.SignalEvent.connect(&counter, &EventCounter::OnEvent);

  size_t n = 0;
  ASSERT_EQ(SR_SUCCESS, fifo.Write("abcde", 5, &n, nullptr));
  ASSERT_EQ(SR_SUCCESS, fifo.Write("f", 1, &n, nullptr));  // not empty before: no second event
  Drain(current);
  EXPECT_EQ(1, counter.reads);

  char buf[16];
  // Takes "abcde" and leaves "f" at index 5 of the 8-byte buffer.
  ASSERT_EQ(SR_SUCCESS, fifo.Read(buf, 5, &n, nullptr));
  // 1 byte buffered at 5; add 5 to hold 6 starting at 5, wrapping.
  ASSERT_EQ(SR_SUCCESS, fifo.Write("ghijk", 5, &n, nullptr));
  size_t contiguous = 0;
  fifo.GetReadData(&contiguous);
  // "fgh" fills indexes 5 to 7 and "ijk" wraps to 0 to 2, so the first unbroken run is 3 bytes.
  EXPECT_EQ(3u, contiguous);
  ASSERT_EQ(SR_SUCCESS, fifo.Read(buf, 16, &n, nullptr));
  EXPECT_EQ("fghijk", std::string(buf, n));

  // Full: write blocks; one read posts exactly one write event.
  ASSERT_EQ(SR_SUCCESS, fifo.Write("12345678", 8, &n, nullptr));
  EXPECT_EQ(SR_BLOCK, fifo.Write("9", 1, &n, nullptr));
  Drain(current);
  // Earlier reads may have raised this counter already, so the check compares against a baseline.
  int writes_before = counter.writes;
  // This read leaves the full state and should post the event; the next one starts from a buffer
  // with room and should not.
  ASSERT_EQ(SR_SUCCESS, fifo.Read(buf, 1, &n, nullptr));
  ASSERT_EQ(SR_SUCCESS, fifo.Read(buf, 1, &n, nullptr));
  Drain(current);
  EXPECT_EQ(writes_before + 1, counter.writes);

  // Closed: the rest drains, then end of stream; writes end the stream.
  fifo.Close();
  EXPECT_EQ(SR_EOS, fifo.Write("x", 1, &n, nullptr));
  ASSERT_EQ(SR_SUCCESS, fifo.Read(buf, 16, &n, nullptr));
  EXPECT_EQ("345678", std::string(buf, n));
  EXPECT_EQ(SR_EOS, fifo.Read(buf, 16, &n, nullptr));
}

TEST(FifoBufferTest, EventPostedBeforeDeletionIsNeverDelivered) {
  Thread* current = Thread::Current();
  EventCounter counter;
  {
    FifoBuffer fifo(8, current);
    fifo.SignalEvent.connect(&counter, &EventCounter::OnEvent);
    size_t n;
    fifo.Write("a", 1, &n, nullptr);
  }
  // The queue is drained after the buffer is gone, so the read event posted for "a" must have been
  // withdrawn.
  Drain(current);
  EXPECT_EQ(0, counter.reads);
}

TEST(MemoryStreamTest, GrowthPositionsAndWriteAll) {
  MemoryStream stream;
  size_t n = 0;
  EXPECT_EQ(SR_SUCCESS, stream.WriteAll("", 0, &n, nullptr));
  EXPECT_EQ(0u, n);
  std::string data(100, 'a');
  MemoryStream hundred(data.data(), data.size());
  ASSERT_TRUE(hundred.SetPosition(100));
  ASSERT_EQ(SR_SUCCESS, hundred.Write("0123456789", 10, &n, nullptr));
  // The write needs 110 bytes and capacity goes to 256; below, a need of 310 takes 300 to its
  // double, 600.
  EXPECT_EQ(256u, hundred.capacity());
  std::string big(300, 'b');
  MemoryStream three(big.data(), big.size());
  three.SetPosition(300);
  three.Write("0123456789", 10, &n, nullptr);
  EXPECT_EQ(600u, three.capacity());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(three.GetBuffer()) % 16);

  // 111 is one past the 110 bytes held, and the refused move must leave the position at the end.
  EXPECT_FALSE(hundred.SetPosition(111));
  size_t pos;
  hundred.GetPosition(&pos);
  EXPECT_EQ(110u, pos);
  // From 95 there are five of the original letters and the ten digits left, 15 bytes in all.
  hundred.SetPosition(95);
  char buf[32];
  ASSERT_EQ(SR_SUCCESS, hundred.Read(buf, 32, &n, nullptr));
  EXPECT_EQ("aaaaa0123456789", std::string(buf, n));
  EXPECT_EQ(SR_EOS, hundred.Read(buf, 32, &n, nullptr));
}

TEST(StreamAdapterTest, DirectBufferAccessIsNotForwarded) {
  FifoBuffer* fifo = new FifoBuffer(8, Thread::Current());
  size_t n;
  fifo->Write("abc", 3, &n, nullptr);
  StreamAdapterInterface adapter(fifo);
  size_t len = 0;
  // Null is expected although three bytes are waiting, as the copying Read below shows.
  EXPECT_EQ(nullptr, adapter.GetReadData(&len));
  char buf[4];
  EXPECT_EQ(SR_SUCCESS, adapter.Read(buf, 4, &n, nullptr));
  EXPECT_EQ(3u, n);
}

TEST(FileStreamTest, ReadWriteAndErrors) {
  char path[] = "/tmp/filestreamXXXXXX";
  // mkstemp writes the chosen name into the array, so the path cannot be a string literal. The
  // descriptor is closed because the stream opens the file by name.
  int fd = mkstemp(path);
  close(fd);
  FileStream stream;
  size_t n;
  EXPECT_EQ(SR_EOS, stream.Read(path, 1, &n, nullptr));  // no file
  int error = 0;
  EXPECT_FALSE(stream.Open("/nonexistent/dir/file", "rb", &error));
  EXPECT_EQ(ENOENT, error);
  ASSERT_TRUE(stream.Open(path, "wb", &error));
  EXPECT_EQ(SR_SUCCESS, stream.WriteAll("hello", 5, &n, nullptr));
  stream.Close();
  ASSERT_TRUE(stream.Open(path, "rb", &error));
  size_t size = 0;
  EXPECT_TRUE(stream.GetSize(&size));
  EXPECT_EQ(5u, size);
  char buf[8];
  // Asking for 8 bytes when 5 remain is a success with a short count; end of stream comes with the
  // next read.
  ASSERT_EQ(SR_SUCCESS, stream.Read(buf, 8, &n, nullptr));
  EXPECT_EQ("hello", std::string(buf, n));
  EXPECT_EQ(SR_EOS, stream.Read(buf, 8, &n, nullptr));
  stream.Close();
  unlink(path);
}

}  // namespace
}  // namespace drell_base
