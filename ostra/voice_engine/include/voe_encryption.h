// The encryption sub-interface: the client's own cipher per channel; the
// built-in SRTP is not part of this build. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoEEncryption {
 public:
  virtual int Release() = 0;
  virtual int RegisterExternalEncryption(int channel, Encryption& encryption) = 0;
  virtual int DeRegisterExternalEncryption(int channel) = 0;
  virtual int EnableSRTPSend(int channel, CipherTypes cipherType, int cipherKeyLength, AuthenticationTypes authType,
                             int authKeyLength, int authTagLength, SecurityLevels level, const unsigned char key[30],
                             bool useForRTCP = false) = 0;
  virtual int DisableSRTPSend(int channel) = 0;
  virtual int EnableSRTPReceive(int channel, CipherTypes cipherType, int cipherKeyLength, AuthenticationTypes authType,
                                int authKeyLength, int authTagLength, SecurityLevels level,
                                const unsigned char key[30], bool useForRTCP = false) = 0;
  virtual int DisableSRTPReceive(int channel) = 0;

 protected:
  VoEEncryption() = default;
  virtual ~VoEEncryption() = default;
};

}  // namespace ostra
