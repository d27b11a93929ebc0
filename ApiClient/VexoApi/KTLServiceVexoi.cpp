#include "ApiClient/VexoApi/KTLServiceVexoi.h"

#include <string>

#include "RellixBuildSettings.h"

KTLServiceVexoi::KTLServiceVexoi() {
  setApiVersion(kAPIVersion);
  const std::string host = kRellixAPIFrontEndHost;
  setRpcURL(plat::URL::URLWithString("https://" + host + "/rpc?prettyPrint=false"));
  setRpcUploadURL(plat::URL::URLWithString("https://" + host + "/upload/rpc?uploadType=resumable&prettyPrint=false"));
}
