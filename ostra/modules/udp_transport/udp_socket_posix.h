// The POSIX UDP socket; see UdpSocketWrapper for its threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ostra/modules/udp_transport/udp_socket_wrapper.h"

namespace ostra {

class UdpSocketPosix : public UdpSocketWrapper {
 public:
  UdpSocketPosix(int32_t id, UdpSocketManager* mgr, bool ipV6Enable);

  int32_t ChangeUniqueId(int32_t id) override;
  bool SetCallback(CallbackObj obj, IncomingSocketCallback cb) override;
  bool Bind(const SocketAddress& name) override;
  bool StartReceiving() override;
  bool StopReceiving() override;
  bool ValidHandle() override;
  bool SetSockopt(int32_t level, int32_t optname, const int8_t* optval, int32_t optlen) override;
  int32_t SetTOS(int32_t serviceType) override;
  int32_t SendTo(const int8_t* buf, int32_t len, const SocketAddress& to) override;
  void CloseBlocking() override;
  int GetFd() override { return _socket; }
  int GetError() override { return _error; }

  // Called on the manager's thread.
  void HasIncoming();
  bool WantsIncoming() const { return _wantsIncoming.load(); }
  // The manager's side of the close handshake: closes the descriptor,
  // tells the owner and waits until the owner let go.
  void ReadyForDeletion();

 protected:
  ~UdpSocketPosix() override;

 private:
  int32_t _id;
  UdpSocketManager* _mgr;
  IncomingSocketCallback _incomingCb = nullptr;
  CallbackObj _obj = nullptr;
  int _error = 0;
  int _socket;
  bool _ipV6;
  std::atomic<bool> _wantsIncoming{false};
  std::mutex _cs;
  std::condition_variable _closeBlockingCompletedCond;
  std::condition_variable _readyForDeletionCond;
  bool _closeBlockingActive = false;
  bool _closeBlockingCompleted = false;
  bool _readyForDeletion = false;
};

}  // namespace ostra
