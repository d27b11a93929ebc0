// Typed signals and slots. A signal keeps a list of connections (receiver,
// member function); emitting calls each in connection order, synchronously on
// the emitting thread. Receivers derive from has_slots and remember the
// signals that point at them, so destroying either side breaks the link and
// no call reaches a destroyed receiver.
//
// Threading: with single_threaded (the default, used by the whole call
// stack) everything happens on the owner's thread. multi_threaded_local puts
// a non-recursive mutex around every operation of one signal, emission
// included, for the few signals emitted on a capture thread.
#pragma once

#include <pthread.h>

#include <iterator>
#include <list>
#include <set>
#include <type_traits>

namespace sigslot {

class single_threaded {
 public:
  virtual ~single_threaded() {}
  virtual void lock() {}
  virtual void unlock() {}
};

class multi_threaded_local {
 public:
  multi_threaded_local() { pthread_mutex_init(&m_mutex, nullptr); }
  // A copy gets a mutex of its own.
  multi_threaded_local(const multi_threaded_local&) { pthread_mutex_init(&m_mutex, nullptr); }
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  virtual ~multi_threaded_local() { pthread_mutex_destroy(&m_mutex); }
  virtual void lock() { pthread_mutex_lock(&m_mutex); }
  virtual void unlock() { pthread_mutex_unlock(&m_mutex); }

 private:
  pthread_mutex_t m_mutex;
};

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mtx) : m_mutex(mtx) { m_mutex->lock(); }
  ~lock_block() { m_mutex->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* m_mutex;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* pslot) = 0;
  virtual void slot_duplicate(const has_slots_interface* poldslot, has_slots_interface* pnewslot) = 0;
  virtual ~_signal_base_interface() {}
};

class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual ~has_slots_interface() {}
  virtual void disconnect_all() = 0;
};

template <class mt_policy = single_threaded>
class has_slots : public has_slots_interface, public mt_policy {
 public:
  has_slots() {}
  // A copied receiver gets its own copies of the original's connections.
  has_slots(const has_slots& hs) : has_slots_interface(), mt_policy(hs) {
    lock_block<mt_policy> lock(this);
    for (_signal_base_interface* sender : hs.m_senders) {
      sender->slot_duplicate(&hs, this);
      m_senders.insert(sender);
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { has_slots::disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    m_senders.insert(sender);
  }
  void signal_disconnect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    m_senders.erase(sender);
  }
  void disconnect_all() override {
    lock_block<mt_policy> lock(this);
    for (_signal_base_interface* sender : m_senders) sender->slot_disconnect(this);
    m_senders.clear();
  }

  // For tests and diagnostics: how many signals hold a connection to us.
  size_t sender_count() {
    lock_block<mt_policy> lock(this);
    return m_senders.size();
  }

 private:
  std::set<_signal_base_interface*> m_senders;
};

// One connection of a signal with arguments Args.
template <class mt_policy, class... Args>
class _connection_base {
 public:
  virtual ~_connection_base() {}
  virtual has_slots_interface* getdest() const = 0;
  virtual void emit(Args... args) = 0;
  virtual _connection_base* clone() = 0;
  virtual _connection_base* duplicate(has_slots_interface* pnewdest) = 0;
};

template <class dest_type, class mt_policy, class... Args>
class _connection : public _connection_base<mt_policy, Args...> {
 public:
  using memfun = void (dest_type::*)(Args...);
  _connection(dest_type* pobject, memfun pmemfun) : m_pobject(pobject), m_pmemfun(pmemfun) {}

  has_slots_interface* getdest() const override { return m_pobject; }
  void emit(Args... args) override { (m_pobject->*m_pmemfun)(args...); }
  _connection_base<mt_policy, Args...>* clone() override { return new _connection(*this); }
  _connection_base<mt_policy, Args...>* duplicate(has_slots_interface* pnewdest) override {
    return new _connection(static_cast<dest_type*>(pnewdest), m_pmemfun);
  }

 private:
  dest_type* m_pobject;
  memfun m_pmemfun;
};

template <class mt_policy>
class _signal_base : public _signal_base_interface, public mt_policy {};

// The connection list shared by every arity.
template <class mt_policy, class... Args>
class _signal_base_n : public _signal_base<mt_policy> {
 public:
  using connection = _connection_base<mt_policy, Args...>;
  using connections_list = std::list<connection*>;

  _signal_base_n() {}
  _signal_base_n(const _signal_base_n& s) : _signal_base<mt_policy>(s) {
    lock_block<mt_policy> lock(this);
    for (connection* c : s.m_connected_slots) {
      c->getdest()->signal_connect(this);
      m_connected_slots.push_back(c->clone());
    }
  }
  _signal_base_n& operator=(const _signal_base_n&) = delete;
  ~_signal_base_n() override { disconnect_all(); }

  bool is_empty() {
    lock_block<mt_policy> lock(this);
    return m_connected_slots.empty();
  }

  void disconnect_all() {
    lock_block<mt_policy> lock(this);
    for (connection* c : m_connected_slots) {
      c->getdest()->signal_disconnect(this);
      delete c;
    }
    m_connected_slots.clear();
  }

  // Removes the first connection to `pclass`. The receiver forgets this
  // signal only when no further connection to it remains.
  void disconnect(has_slots_interface* pclass) {
    lock_block<mt_policy> lock(this);
    for (auto it = m_connected_slots.begin(); it != m_connected_slots.end(); ++it) {
      if ((*it)->getdest() != pclass) continue;
      delete *it;
      m_connected_slots.erase(it);
      for (connection* c : m_connected_slots) {
        if (c->getdest() == pclass) return;
      }
      pclass->signal_disconnect(this);
      return;
    }
  }

  void slot_disconnect(has_slots_interface* pslot) override {
    lock_block<mt_policy> lock(this);
    auto it = m_connected_slots.begin();
    while (it != m_connected_slots.end()) {
      auto next = std::next(it);
      if ((*it)->getdest() == pslot) {
        delete *it;
        m_connected_slots.erase(it);
      }
      it = next;
    }
  }

  void slot_duplicate(const has_slots_interface* oldtarget, has_slots_interface* newtarget) override {
    lock_block<mt_policy> lock(this);
    size_t count = m_connected_slots.size();
    auto it = m_connected_slots.begin();
    for (size_t i = 0; i < count; ++i, ++it) {
      if ((*it)->getdest() == oldtarget) m_connected_slots.push_back((*it)->duplicate(newtarget));
    }
  }

  size_t connection_count() {
    lock_block<mt_policy> lock(this);
    return m_connected_slots.size();
  }

 protected:
  connections_list m_connected_slots;
};

template <class mt_policy, class... Args>
class _signal_n : public _signal_base_n<mt_policy, Args...> {
  using base = _signal_base_n<mt_policy, Args...>;

 public:
  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(Args...)) {
    lock_block<mt_policy> lock(this);
    this->m_connected_slots.push_back(new _connection<desttype, mt_policy, Args...>(pclass, pmemfun));
    pclass->signal_connect(this);
  }

  // The successor is read before each call, so a slot may disconnect its own
  // connection while called. With the no-op policy nothing of the signal is
  // touched after the last slot returns, so that slot may also destroy the
  // signal (an owner deleting a socket from its close event).
  void emit(Args... args) {
    if constexpr (std::is_same_v<mt_policy, single_threaded>) {
      emit_connections(args...);
    } else {
      lock_block<mt_policy> lock(this);
      emit_connections(args...);
    }
  }
  void operator()(Args... args) { emit(args...); }

 private:
  void emit_connections(Args... args) {
    auto it = this->m_connected_slots.begin();
    auto itEnd = this->m_connected_slots.end();
    while (it != itEnd) {
      auto itNext = std::next(it);
      (*it)->emit(args...);
      it = itNext;
    }
  }
};

template <class mt_policy = single_threaded>
using _signal_base0 = _signal_base_n<mt_policy>;
template <class a1, class mt_policy = single_threaded>
using _signal_base1 = _signal_base_n<mt_policy, a1>;
template <class a1, class a2, class mt_policy = single_threaded>
using _signal_base2 = _signal_base_n<mt_policy, a1, a2>;
template <class a1, class a2, class a3, class mt_policy = single_threaded>
using _signal_base3 = _signal_base_n<mt_policy, a1, a2, a3>;
template <class a1, class a2, class a3, class a4, class mt_policy = single_threaded>
using _signal_base4 = _signal_base_n<mt_policy, a1, a2, a3, a4>;
template <class a1, class a2, class a3, class a4, class a5, class a6, class mt_policy = single_threaded>
using _signal_base6 = _signal_base_n<mt_policy, a1, a2, a3, a4, a5, a6>;

template <class mt_policy = single_threaded>
class signal0 : public _signal_n<mt_policy> {};
template <class a1, class mt_policy = single_threaded>
class signal1 : public _signal_n<mt_policy, a1> {};
template <class a1, class a2, class mt_policy = single_threaded>
class signal2 : public _signal_n<mt_policy, a1, a2> {};
template <class a1, class a2, class a3, class mt_policy = single_threaded>
class signal3 : public _signal_n<mt_policy, a1, a2, a3> {};
template <class a1, class a2, class a3, class a4, class mt_policy = single_threaded>
class signal4 : public _signal_n<mt_policy, a1, a2, a3, a4> {};
template <class a1, class a2, class a3, class a4, class a5, class a6, class mt_policy = single_threaded>
class signal6 : public _signal_n<mt_policy, a1, a2, a3, a4, a5, a6> {};

// A signal that is also a receiver: connected to another signal of the same
// arguments, it re-emits each emission to its own receivers.
template <class mt_policy = single_threaded>
class repeater0 : public signal0<mt_policy>, public has_slots<mt_policy> {
 public:
  void reemit() { signal0<mt_policy>::emit(); }
  void repeat(signal0<mt_policy>& s) { s.connect(this, &repeater0::reemit); }
  void stop(signal0<mt_policy>& s) { s.disconnect(this); }
};

template <class a1, class a2, class mt_policy = single_threaded>
class repeater2 : public signal2<a1, a2, mt_policy>, public has_slots<mt_policy> {
 public:
  void reemit(a1 x1, a2 x2) { signal2<a1, a2, mt_policy>::emit(x1, x2); }
  void repeat(signal2<a1, a2, mt_policy>& s) { s.connect(this, &repeater2::reemit); }
  void stop(signal2<a1, a2, mt_policy>& s) { s.disconnect(this); }
};

template <class a1, class a2, class a3, class mt_policy = single_threaded>
class repeater3 : public signal3<a1, a2, a3, mt_policy>, public has_slots<mt_policy> {
 public:
  void reemit(a1 x1, a2 x2, a3 x3) { signal3<a1, a2, a3, mt_policy>::emit(x1, x2, x3); }
  void repeat(signal3<a1, a2, a3, mt_policy>& s) { s.connect(this, &repeater3::reemit); }
  void stop(signal3<a1, a2, a3, mt_policy>& s) { s.disconnect(this); }
};

}  // namespace sigslot
