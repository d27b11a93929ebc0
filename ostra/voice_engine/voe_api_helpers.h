// Helpers every sub-interface implementation shares: the trace id of an
// engine or channel line, and the two "not supported" answers. Called on the
// thread of the API call.
#pragma once

#include <cstdint>

#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/channel_manager.h"
#include "ostra/voice_engine/include/voe_errors.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {

class SharedData;

// "<name>: not supported" at error severity, 8003 stored without its own
// trace; -1.
int VoENotSupportedLogged(SharedData* shared, const char* name);
// 8003 stored with the text at error level; -1.
int VoENotSupported(SharedData* shared, const char* text);

}  // namespace ostra

// The first steps every sub-interface call shares: 8026 before Init; the
// channel through a scoped handle named `sc`, 8002 with the text when the id
// names none (a null text stores the code alone).
#define VOE_CHECK_INIT(shared)                                  \
  do {                                                          \
    if (!(shared)->statistics().Initialized()) {                \
      (shared)->SetLastError(VE_NOT_INITED, kTraceError);       \
      return -1;                                                \
    }                                                           \
  } while (0)

#define VOE_LOCATE_CHANNEL(shared, channelId, text)                          \
  ScopedChannel sc((shared)->channel_manager(), (channelId));               \
  voe::Channel* channelPtr = sc.ChannelPtr();                               \
  if (channelPtr == nullptr) {                                              \
    ::ostra::VoESetChannelNotFound((shared), (text));                       \
    return -1;                                                              \
  }

namespace ostra {
void VoESetChannelNotFound(SharedData* shared, const char* text);
}  // namespace ostra
