/*
 * Creates the shared screen and device on first use, fills in the device's facts from the host
 * system and announces orientation changes.
 */
#include "Platform/UI/Screen.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "Platform/Foundation/NotificationCenter.h"

namespace plat {

std::shared_ptr<Screen> Screen::mainScreen() {
  static auto screen = std::make_shared<Screen>(kScreenSize568, 2.0f);
  return screen;
}

std::shared_ptr<Device> Device::currentDevice() {
  static auto device = std::make_shared<Device>();
  return device;
}

Device::Device() : model_("Linux"), systemName_("Linux") {
  struct utsname u;
  if (::uname(&u) == 0) systemVersion_ = u.release;
  // Zeroed, with the last byte held back from gethostname, so the name is terminated even if it is
  // cut short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) name_ = host;
}

void Device::setOrientation(DeviceOrientation orientation) {
  if (orientation_ == orientation) return;
  orientation_ = orientation;
  NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(kDeviceOrientationDidChangeNotification);
}

}  // namespace plat
