// What every engine module offers the module process thread: when it next
// wants to run and the run itself. Process is called on the thread the
// module is registered with.
#pragma once

#include <cstdint>

namespace ostra {

class Module {
 public:
  // Stores a new trace id; 0.
  virtual int32_t ChangeUniqueId(const int32_t id) = 0;
  // Milliseconds until Process wants to run; 0 or less means now.
  virtual int32_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;

 protected:
  virtual ~Module() = default;
};

}  // namespace ostra
