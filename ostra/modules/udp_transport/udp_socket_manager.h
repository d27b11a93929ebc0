// The process-wide socket manager: 1 to 8 workers, each with a thread
// "UdpSocketManagerPosixImplThread" that selects over its sockets and lets
// each ready one read a datagram. Sockets are added and removed from any
// thread; the workers apply the changes at the top of their loop.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace ostra {

class ThreadWrapper;
class UdpSocketPosix;
class UdpSocketWrapper;

class UdpSocketManager {
 public:
  // Takes a reference on the process-wide manager, creating it (with
  // numOfWorkThreads workers, at most 8) for the first one.
  static UdpSocketManager* Create(int32_t id, uint8_t& numOfWorkThreads);
  // Releases one reference; the last one stops and deletes the manager.
  static void Return();

  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool AddSocket(UdpSocketWrapper* s) = 0;
  virtual bool RemoveSocket(UdpSocketWrapper* s) = 0;
  virtual uint8_t WorkThreads() const = 0;

 protected:
  virtual ~UdpSocketManager() = default;
};

class UdpSocketManagerPosixImpl {
 public:
  UdpSocketManagerPosixImpl();
  ~UdpSocketManagerPosixImpl();
  UdpSocketManagerPosixImpl(const UdpSocketManagerPosixImpl&) = delete;
  UdpSocketManagerPosixImpl& operator=(const UdpSocketManagerPosixImpl&) = delete;

  bool Start();
  bool Stop();
  bool AddSocket(UdpSocketWrapper* s);
  bool RemoveSocket(UdpSocketWrapper* s);

 private:
  static bool Run(void* obj);
  bool Process();
  void UpdateSocketMap();

  ThreadWrapper* _thread;
  std::mutex _lock;
  std::map<int, UdpSocketPosix*> _socketMap;
  std::list<UdpSocketPosix*> _addList;
  std::list<int> _removeList;
};

class UdpSocketManagerPosix : public UdpSocketManager {
 public:
  explicit UdpSocketManagerPosix(int32_t id, uint8_t numOfWorkThreads);
  ~UdpSocketManagerPosix() override;

  int32_t ChangeUniqueId(int32_t id) override;
  bool Start() override;
  bool Stop() override;
  bool AddSocket(UdpSocketWrapper* s) override;
  bool RemoveSocket(UdpSocketWrapper* s) override;
  uint8_t WorkThreads() const override { return _numOfWorkThreads; }

 private:
  int32_t _id;
  std::mutex _lock;
  uint8_t _numberOfSocketMgr;
  uint8_t _incSocketMgrNextTime = 0;
  uint8_t _nextSocketMgrToAssign = 0;
  uint8_t _numOfWorkThreads;
  UdpSocketManagerPosixImpl* _socketMgr[8] = {nullptr};
};

}  // namespace ostra
