// An operating-system thread that owns a message queue and runs its loop,
// with synchronous cross-thread sends and a per-OS-thread "current thread"
// registry. The signaling thread of the common runtime is one of these.
//
// Post/Clear/Send may be called from any thread; the loop and the handlers
// it dispatches run on the thread itself.
#pragma once

#include <pthread.h>

#include <atomic>
#include <list>
#include <string>

#include "libdrellmobile/base/messagequeue.h"

namespace drell_base {

class Thread;

struct _SendMessage {
  _SendMessage() : thread(nullptr), ready(nullptr) {}
  Thread* thread;
  Message msg;
  bool* ready;
};

enum ThreadPriority {
  PRIORITY_IDLE = -1,
  PRIORITY_NORMAL = 0,
  PRIORITY_ABOVE_NORMAL = 1,
  PRIORITY_HIGH = 2,
};

class ThreadManager {
 public:
  static ThreadManager* Instance();
  Thread* CurrentThread();
  void SetCurrent(Thread* thread);

 private:
  ThreadManager();
  pthread_key_t key_;
};

class Thread : public MessageQueue {
 public:
  explicit Thread(SocketServer* ss = nullptr);
  ~Thread() override;

  static Thread* Current();
  bool IsCurrent() const;

  // Only before Start; with `obj`, " 0x" and its address are appended.
  bool SetName(const std::string& name, const void* obj);
  const std::string& name() const { return name_; }

  ThreadPriority priority() const { return priority_; }
  bool SetPriority(ThreadPriority priority);

  bool started() const { return started_; }

  // Starts the OS thread running the message loop; false when already
  // started, wrapping a thread that already runs, or refused by the OS.
  bool Start();
  // Quit, then Join.
  virtual void Stop();
  // Processes messages until the queue quits.
  virtual void Run();
  // Runs the handler on this thread and returns when it ran (or when the
  // send was cleared). The handler receives the payload as with any message;
  // a cleared send's payload is deleted by the clear, and one refused by a
  // quitting thread stays the caller's.
  virtual void Send(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);

  void Clear(MessageHandler* phandler, uint32_t id = kMessageIdAny, MessageList* removed = nullptr) override;
  void ReceiveSends() override;

  // False when the queue quits; true when the time ran out.
  bool ProcessMessages(int cms);

  void Join();

 protected:
  friend class ThreadManager;
  // Makes this object the record of the calling OS thread, which already runs.
  void WrapCurrentThread();

 private:
  static void* PreRun(void* pv);
  // Runs the queued sends; ReceiveSends calls it only when there are some.
  void ServeSends();

  std::list<_SendMessage> sendlist_;
  std::string name_;
  ThreadPriority priority_;
  bool started_;
  std::atomic<bool> has_sends_;
  pthread_t thread_;
  bool owned_;
};

// Gives the calling OS thread a current thread object for its lifetime.
class AutoThread : public Thread {
 public:
  explicit AutoThread(SocketServer* ss = nullptr);
  ~AutoThread() override;
};

}  // namespace drell_base
