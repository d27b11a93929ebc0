// The module process thread "ProcessThread": each pass it waits for the
// soonest module (at most 100 ms) and runs every module that is due. Start,
// Stop and registration may be called from any thread; module calls happen
// on the process thread under the modules lock, so a module is never called
// after DeRegisterModule returned.
#pragma once

#include <cstdint>

#include "ostra/modules/utility/module.h"

namespace ostra {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;
class ListWrapper;

class ProcessThread {
 public:
  static ProcessThread* CreateProcessThread();
  static void DestroyProcessThread(ProcessThread* module);

  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  // -1 when the module is registered already.
  virtual int32_t RegisterModule(Module* module) = 0;
  // -1 when the module is not registered.
  virtual int32_t DeRegisterModule(const Module* module) = 0;

 protected:
  virtual ~ProcessThread() = default;
};

class ProcessThreadImpl : public ProcessThread {
 public:
  ProcessThreadImpl();
  ~ProcessThreadImpl() override;

  int32_t Start() override;
  int32_t Stop() override;
  int32_t RegisterModule(Module* module) override;
  int32_t DeRegisterModule(const Module* module) override;

 private:
  static bool Run(void* obj);
  bool Process();

  EventWrapper* _timeEvent;
  CriticalSectionWrapper* _critSectModules;
  ListWrapper* _modules;
  ThreadWrapper* _thread = nullptr;
};

}  // namespace ostra
