// The engine's implementation of the encryption sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_encryption.h"

namespace ostra {

class SharedData;

class VoEEncryptionImpl : public VoEEncryption {
 public:
  int RegisterExternalEncryption(int channel, Encryption& encryption) override;
  int DeRegisterExternalEncryption(int channel) override;
  int EnableSRTPSend(int channel, CipherTypes cipherType, int cipherKeyLength, AuthenticationTypes authType,
      int authKeyLength, int authTagLength, SecurityLevels level, const unsigned char key[30], bool useForRTCP) override;
  int DisableSRTPSend(int channel) override;
  int EnableSRTPReceive(int channel, CipherTypes cipherType, int cipherKeyLength, AuthenticationTypes authType,
      int authKeyLength, int authTagLength, SecurityLevels level, const unsigned char key[30], bool useForRTCP) override;
  int DisableSRTPReceive(int channel) override;

 protected:
  explicit VoEEncryptionImpl(SharedData* shared);
  ~VoEEncryptionImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
