/*
 * Drives registered modules from one worker thread. Each pass of Process asks the modules how long
 * they can wait, sleeps that long or until the event is set, then runs those that are due. One
 * lock guards the module list and the thread pointer, and it is held while modules run but not
 * during the sleep. The list does not own the modules.
 */
#include "ostra/modules/utility/process_thread.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/event_wrapper.h"
#include "ostra/system_wrappers/list_wrapper.h"
#include "ostra/system_wrappers/thread_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

ProcessThread* ProcessThread::CreateProcessThread() { return new ProcessThreadImpl(); }

void ProcessThread::DestroyProcessThread(ProcessThread* module) { delete module; }

ProcessThreadImpl::ProcessThreadImpl()
    : _timeEvent(EventWrapper::Create()),
      _critSectModules(CriticalSectionWrapper::CreateCriticalSection()),
      _modules(new ListWrapper()) {
  Trace::Add(kTraceMemory, kTraceUtility, -1, "%s created", "ProcessThreadImpl");
}

ProcessThreadImpl::~ProcessThreadImpl() {
  // Emptied here so that the list does not report the modules as leaked.
  while (_modules->PopFront() == 0) {
  }
  delete _modules;
  delete _critSectModules;
  delete _timeEvent;
  Trace::Add(kTraceMemory, kTraceUtility, -1, "%s deleted", "~ProcessThreadImpl");
}

int32_t ProcessThreadImpl::Start() {
  // Held until the thread has started, so its first pass cannot read the list before _thread is
  // settled.
  CriticalSectionScoped lock(_critSectModules);
  if (_thread != nullptr) return -1;
  _thread = ThreadWrapper::CreateThread(Run, this, kNormalPriority, "ProcessThread");
  if (_thread == nullptr) return -1;
  unsigned int id = 0;
  if (!_thread->Start(id)) {
    delete _thread;
    _thread = nullptr;
    return -1;
  }
  return 0;
}

int32_t ProcessThreadImpl::Stop() {
  _critSectModules->Enter();
  if (_thread == nullptr) {
    _critSectModules->Leave();
    return 0;
  }
  // The pointer is moved to a local and cleared under the lock, which tells Process to end. The
  // join happens after Leave, because the worker needs the lock to finish its pass.
  ThreadWrapper* thread = _thread;
  thread->SetNotAlive();
  _thread = nullptr;
  _timeEvent->Set();
  _critSectModules->Leave();
  if (!thread->Stop()) return -1;
  delete thread;
  return 0;
}

int32_t ProcessThreadImpl::RegisterModule(Module* module) {
  CriticalSectionScoped lock(_critSectModules);
  for (ListItem* item = _modules->First(); item != nullptr; item = _modules->Next(item)) {
    // A module can be registered only once.
    if (item->GetItem() == module) return -1;
  }
  _modules->PushBack(module);
  Trace::Add(kTraceDebugInfo, kTraceUtility, -1, "number of registered modules has increased to %d",
             static_cast<int>(_modules->GetSize()));
  // The loop recomputes its wait with the new module.
  _timeEvent->Set();
  return 0;
}

int32_t ProcessThreadImpl::DeRegisterModule(const Module* module) {
  // Waits for a running pass on another thread, so the module is not called after removal.
  CriticalSectionScoped lock(_critSectModules);
  for (ListItem* item = _modules->First(); item != nullptr; item = _modules->Next(item)) {
    if (item->GetItem() == module) {
      const int result = _modules->Erase(item);
      Trace::Add(kTraceDebugInfo, kTraceUtility, -1, "number of registered modules has decreased to %d",
                 static_cast<int>(_modules->GetSize()));
      return result;
    }
  }
  return -1;
}

bool ProcessThreadImpl::Run(void* obj) { return static_cast<ProcessThreadImpl*>(obj)->Process(); }

bool ProcessThreadImpl::Process() {
  // Upper limit of the sleep: answers of 30 and 250 give 30, and an empty list gives 100.
  int32_t minTimeToNext = 100;
  {
    CriticalSectionScoped lock(_critSectModules);
    for (ListItem* item = _modules->First(); item != nullptr; item = _modules->Next(item)) {
      const int32_t timeToNext = static_cast<Module*>(item->GetItem())->TimeUntilNextProcess();
      if (timeToNext < minTimeToNext) minTimeToNext = timeToNext;
    }
  }
  if (minTimeToNext > 0) {
    if (_timeEvent->Wait(static_cast<unsigned long>(minTimeToNext)) == kEventError) return true;
    CriticalSectionScoped lock(_critSectModules);
    // Stop ran during the sleep.
    if (_thread == nullptr) return false;
  }
  CriticalSectionScoped lock(_critSectModules);
  for (ListItem* item = _modules->First(); item != nullptr; item = _modules->Next(item)) {
    auto* module = static_cast<Module*>(item->GetItem());
    // Asked again, since the event may have ended the sleep before this module was due.
    if (module->TimeUntilNextProcess() < 1) module->Process();
  }
  return true;
}

}  // namespace ostra
