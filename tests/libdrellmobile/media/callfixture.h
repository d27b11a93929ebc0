// Two parties on the virtual network, each a session manager with a media
// session client over the fake media engine, joined by the signalling hop;
// the clock is virtual, so time-outs and monitor periods run at once.
//
// Single-threaded: the test's thread is every party's signaling thread and
// channel worker.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/media/channelmanager.h"
#include "libdrellmobile/media/devicemanager.h"
#include "libdrellmobile/media/mediasessionclient.h"
#include "libdrellmobile/p2p/basicportallocator.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "tests/Support/SessionHop.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/media/fakemediaengine.h"
#include "tests/libdrellmobile/session/sessionanswerer.h"

namespace calltest {

constexpr uint32_t kHostOnly =
    corvid::PORTALLOCATOR_DISABLE_TCP | corvid::PORTALLOCATOR_DISABLE_STUN | corvid::PORTALLOCATOR_DISABLE_RELAY;
inline const char kAlice[] = "alice@example.org/phone";
inline const char kBob[] = "bob@example.org/phone";

// The test's own thread as a running thread: the channel manager starts
// only on a worker that runs, as the application's signaling thread does.
class RunningThread : public drell_base::AutoThread {
 public:
  explicit RunningThread(drell_base::SocketServer* ss = nullptr) : drell_base::AutoThread(ss) { WrapCurrentThread(); }
};

struct Party : public sigslot::has_slots<> {
  // Without a media engine the party gets the fake one.
  Party(const std::string& jid, const std::string& ip, drell_base::Thread* thread,
        corvid::MediaEngineInterface* media_engine = nullptr)
      : jid(jid) {
    networks.AddInterface("eth0", ip);
    allocator = std::make_unique<corvid::BasicPortAllocator>(&networks, drell_base::SocketAddress(),
                                                             drell_base::SocketAddress(), drell_base::SocketAddress(),
                                                             drell_base::SocketAddress());
    allocator->set_flags(kHostOnly);
    manager = std::make_unique<corvid::SessionManager>(allocator.get(), thread);
    manager->SignalRequestSignaling.connect(this, &Party::OnRequestSignaling);
    if (media_engine == nullptr) media_engine = engine = new FakeMediaEngine();
    client = std::make_unique<corvid::MediaSessionClient>(vesk::Jid(jid), manager.get(), media_engine,
                                                          new FakeDataEngine(), new corvid::DeviceManager());
    client->SignalCallCreate.connect(this, &Party::OnCallCreate);
    client->SignalCallDestroy.connect(this, &Party::OnCallDestroy);
  }
  ~Party() override {
    client.reset();
    manager->TerminateAll();
    manager.reset();
    allocator.reset();
  }
  void OnRequestSignaling() { manager->OnSignalingReady(); }
  void OnCallCreate(corvid::Call* call) { created.push_back(call); }
  void OnCallDestroy(corvid::Call* call) { destroyed.push_back(call); }

  std::string jid;
  rellix::test::FakeNetworkManager networks;
  std::unique_ptr<corvid::BasicPortAllocator> allocator;
  std::unique_ptr<corvid::SessionManager> manager;
  FakeMediaEngine* engine = nullptr;  // the fake, when given none; owned by the channel manager
  std::unique_ptr<corvid::MediaSessionClient> client;
  std::vector<corvid::Call*> created;
  std::vector<corvid::Call*> destroyed;
};

class TwoPartyTest : public ::testing::Test {
 protected:
  TwoPartyTest() : thread_(&ss_) {
    alice_ = std::make_unique<Party>(kAlice, "10.0.0.1", &thread_);
    bob_ = std::make_unique<Party>(kBob, "10.0.0.2", &thread_);
    hop_.Join(alice_->manager.get(), kAlice);
    hop_.Join(bob_->manager.get(), kBob);
  }
  ~TwoPartyTest() override {
    alice_.reset();
    bob_.reset();
  }

  // Runs the thread and the hop for `ms` of virtual time.
  void Run(int ms) {
    int64_t end = plat::Clock::monotonicMillis() + ms;
    do {
      thread_.ProcessMessages(5);
      hop_.Deliver();
    } while (plat::Clock::monotonicMillis() < end);
  }

  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  RunningThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  std::unique_ptr<Party> alice_;
  std::unique_ptr<Party> bob_;
  rellix::test::SessionHop hop_;
};

}  // namespace calltest
