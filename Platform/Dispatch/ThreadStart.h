// A hook run first on every thread the platform starts (pool workers, the
// timer thread, URL loading, the call stack's threads), so that a layer
// above can prepare per-thread state before any work runs there: the crash
// reporter gives each one an alternate signal stack. One hook per process;
// set it before threads start. Thread-safe.
#pragma once

namespace plat {

using ThreadStartHook = void (*)();

// Replaces the hook (null removes it).
void setThreadStartHook(ThreadStartHook hook);
// Called by the code that starts a thread, on the new thread.
void threadDidStart();

}  // namespace plat
