#include "Model/Source/Implementation/Dorvan/KRMDorvanClientVersion.h"

#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Application/Application.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

std::shared_ptr<CPBClientClientVersion> KRMDorvanClientVersionForAccount(KRMUserAccount& account) {
  auto version = CPBClientClientVersion::message();
  version->setClientId(CPBClientClientVersion_ClientIdIos);
  version->setBuildType(CPBClientClientVersion_ClientBuildTypeProduction);
  version->setMajorVersion(account.majorVersion());
  version->setVersion(account.clientVersion());
  auto& application = plat::Application::sharedApplication();
  version->setDeviceOsVersion(application.systemVersion());
  version->setDeviceHardware(application.deviceModel());
  return version;
}
