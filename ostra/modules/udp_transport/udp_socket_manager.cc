#include "ostra/modules/udp_transport/udp_socket_manager.h"

#include <sys/select.h>

#include <algorithm>

#include "ostra/modules/udp_transport/udp_socket_posix.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/thread_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}
UdpSocketManager* g_instance = nullptr;
int g_refCount = 0;
}  // namespace

UdpSocketManager* UdpSocketManager::Create(int32_t id, uint8_t& numOfWorkThreads) {
  std::lock_guard<std::mutex> lock(InstanceLock());
  if (g_instance == nullptr) {
    numOfWorkThreads = std::clamp<uint8_t>(numOfWorkThreads, 1, 8);
    g_instance = new UdpSocketManagerPosix(id, numOfWorkThreads);
    g_instance->Start();
  }
  numOfWorkThreads = g_instance->WorkThreads();
  g_refCount++;
  return g_instance;
}

void UdpSocketManager::Return() {
  UdpSocketManager* toDelete = nullptr;
  {
    std::lock_guard<std::mutex> lock(InstanceLock());
    if (--g_refCount == 0) {
      toDelete = g_instance;
      g_instance = nullptr;
    }
  }
  if (toDelete) {
    toDelete->Stop();
    delete toDelete;
  }
}

UdpSocketManagerPosix::UdpSocketManagerPosix(int32_t id, uint8_t numOfWorkThreads)
    : _id(id), _numberOfSocketMgr(numOfWorkThreads), _numOfWorkThreads(numOfWorkThreads) {
  for (int i = 0; i < _numberOfSocketMgr; ++i) _socketMgr[i] = new UdpSocketManagerPosixImpl();
}

UdpSocketManagerPosix::~UdpSocketManagerPosix() {
  Stop();
  for (int i = 0; i < _numberOfSocketMgr; ++i) delete _socketMgr[i];
}

int32_t UdpSocketManagerPosix::ChangeUniqueId(int32_t id) {
  _id = id;
  return 0;
}

bool UdpSocketManagerPosix::Start() {
  Trace::Add(kTraceDebug, kTraceTransport, _id, "UdpSocketManagerPosix(%d)::Start()", _numberOfSocketMgr);
  std::lock_guard<std::mutex> lock(_lock);
  bool retVal = true;
  for (int i = 0; i < _numberOfSocketMgr && retVal; ++i) retVal = _socketMgr[i]->Start();
  if (!retVal) {
    Trace::Add(kTraceError, kTraceTransport, _id, "UdpSocketManagerPosix(%d)::Start() error starting socket managers",
               _numberOfSocketMgr);
  }
  return retVal;
}

bool UdpSocketManagerPosix::Stop() {
  Trace::Add(kTraceDebug, kTraceTransport, _id, "UdpSocketManagerPosix(%d)::Stop()", _numberOfSocketMgr);
  std::lock_guard<std::mutex> lock(_lock);
  bool retVal = true;
  for (int i = 0; i < _numberOfSocketMgr && retVal; ++i) retVal = _socketMgr[i]->Stop();
  if (!retVal) {
    Trace::Add(kTraceError, kTraceTransport, _id,
               "UdpSocketManagerPosix(%d)::Stop() there are still active socket managers", _numberOfSocketMgr);
  }
  return retVal;
}

bool UdpSocketManagerPosix::AddSocket(UdpSocketWrapper* s) {
  Trace::Add(kTraceDebug, kTraceTransport, _id, "UdpSocketManagerPosix(%d)::AddSocket()", _numberOfSocketMgr);
  std::lock_guard<std::mutex> lock(_lock);
  const bool retVal = _socketMgr[_nextSocketMgrToAssign]->AddSocket(s);
  if (!retVal) {
    Trace::Add(kTraceError, kTraceTransport, _id,
               "UdpSocketManagerPosix(%d)::AddSocket() failed to add socket to manager", _numberOfSocketMgr);
  }
  // An RTP and RTCP pair goes to the same worker.
  if (_incSocketMgrNextTime == 0) {
    _incSocketMgrNextTime++;
  } else {
    _incSocketMgrNextTime = 0;
    _nextSocketMgrToAssign = static_cast<uint8_t>((_nextSocketMgrToAssign + 1) % _numberOfSocketMgr);
  }
  return retVal;
}

bool UdpSocketManagerPosix::RemoveSocket(UdpSocketWrapper* s) {
  Trace::Add(kTraceDebug, kTraceTransport, _id, "UdpSocketManagerPosix(%d)::RemoveSocket()", _numberOfSocketMgr);
  std::lock_guard<std::mutex> lock(_lock);
  for (int i = 0; i < _numberOfSocketMgr; ++i) {
    if (_socketMgr[i]->RemoveSocket(s)) return true;
  }
  Trace::Add(kTraceError, kTraceTransport, _id,
             "UdpSocketManagerPosix(%d)::RemoveSocket() failed to remove socket from manager", _numberOfSocketMgr);
  return false;
}

UdpSocketManagerPosixImpl::UdpSocketManagerPosixImpl()
    : _thread(ThreadWrapper::CreateThread(UdpSocketManagerPosixImpl::Run, this, kRealtimePriority,
                                          "UdpSocketManagerPosixImplThread")) {}

UdpSocketManagerPosixImpl::~UdpSocketManagerPosixImpl() {
  Stop();
  delete _thread;
  // Sockets still here belong to nobody any more.
  std::lock_guard<std::mutex> lock(_lock);
  _socketMap.clear();
  _addList.clear();
}

bool UdpSocketManagerPosixImpl::Start() {
  unsigned int id = 0;
  return _thread != nullptr && _thread->Start(id);
}

bool UdpSocketManagerPosixImpl::Stop() { return _thread == nullptr || _thread->Stop(); }

bool UdpSocketManagerPosixImpl::Run(void* obj) { return static_cast<UdpSocketManagerPosixImpl*>(obj)->Process(); }

bool UdpSocketManagerPosixImpl::Process() {
  fd_set readFds;
  FD_ZERO(&readFds);
  UpdateSocketMap();
  int maxFd = -1;
  std::map<int, UdpSocketPosix*> sockets;
  {
    std::lock_guard<std::mutex> lock(_lock);
    sockets = _socketMap;
  }
  for (auto& [fd, s] : sockets) {
    FD_SET(fd, &readFds);
    maxFd = std::max(maxFd, fd);
  }
  if (maxFd == -1) {
    SleepMs(10);
    return true;
  }
  timeval timeout{0, 10000};
  const int num = select(maxFd + 1, &readFds, nullptr, nullptr, &timeout);
  if (num == 0) return true;
  if (num < 0) {
    SleepMs(10);
    return true;
  }
  for (auto& [fd, s] : sockets) {
    if (FD_ISSET(fd, &readFds)) s->HasIncoming();
  }
  return true;
}

bool UdpSocketManagerPosixImpl::AddSocket(UdpSocketWrapper* s) {
  UdpSocketPosix* sl = static_cast<UdpSocketPosix*>(s);
  if (sl->GetFd() < 0 || sl->GetFd() > 1023) return false;
  std::lock_guard<std::mutex> lock(_lock);
  _addList.push_back(sl);
  return true;
}

bool UdpSocketManagerPosixImpl::RemoveSocket(UdpSocketWrapper* s) {
  UdpSocketPosix* sl = static_cast<UdpSocketPosix*>(s);
  std::lock_guard<std::mutex> lock(_lock);
  for (auto it = _addList.begin(); it != _addList.end(); ++it) {
    if (*it == sl) {
      // Queued but never active: hand it straight to removal.
      _removeList.push_back(sl->GetFd());
      _socketMap[sl->GetFd()] = sl;
      _addList.erase(it);
      return true;
    }
  }
  auto found = _socketMap.find(sl->GetFd());
  if (found != _socketMap.end() && found->second == sl) {
    _removeList.push_back(sl->GetFd());
    return true;
  }
  return false;
}

void UdpSocketManagerPosixImpl::UpdateSocketMap() {
  std::list<UdpSocketPosix*> toDelete;
  {
    std::lock_guard<std::mutex> lock(_lock);
    for (int fd : _removeList) {
      auto found = _socketMap.find(fd);
      if (found != _socketMap.end()) {
        toDelete.push_back(found->second);
        _socketMap.erase(found);
      }
    }
    _removeList.clear();
    for (UdpSocketPosix* s : _addList) _socketMap[s->GetFd()] = s;
    _addList.clear();
  }
  // The close handshake waits for the owner, so it runs outside the lock.
  for (UdpSocketPosix* s : toDelete) s->ReadyForDeletion();
}

}  // namespace ostra
