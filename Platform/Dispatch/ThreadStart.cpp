#include "Platform/Dispatch/ThreadStart.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<ThreadStartHook> g_hook{nullptr};
}  // namespace

void setThreadStartHook(ThreadStartHook hook) { g_hook.store(hook, std::memory_order_release); }

void threadDidStart() {
  if (ThreadStartHook hook = g_hook.load(std::memory_order_acquire)) hook();
}

}  // namespace plat
