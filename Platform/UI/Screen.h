// The screen and the device: bounds in points and the scale (2 pixels per
// point), and the facts the screens ask of the phone. The headless screen is
// 320×480 or 320×568 points; tests and the window choose which.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/Graphics/Geometry.h"

namespace plat {

enum class DeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };
enum class UserInterfaceIdiom { Phone, Pad };

class Screen {
 public:
  static std::shared_ptr<Screen> mainScreen();
  // Portrait bounds at the origin.
  Rect bounds() const { return Rect::make(0, 0, size_.width, size_.height); }
  float scale() const { return scale_; }
  // The points the application may use: the bounds less the 20-point
  // status bar at the top.
  Rect applicationFrame() const { return Rect::make(0, 20, size_.width, size_.height - 20); }
  void setSize(Size size) { size_ = size; }
  void setScale(float scale) { scale_ = scale > 0 ? scale : 1; }

  Screen(Size size, float scale) : size_(size), scale_(scale) {}

 private:
  Size size_;
  float scale_;
};

inline constexpr Size kScreenSize480{320, 480};
inline constexpr Size kScreenSize568{320, 568};

class Device {
 public:
  static std::shared_ptr<Device> currentDevice();
  const std::string& name() const { return name_; }
  const std::string& model() const { return model_; }
  const std::string& systemName() const { return systemName_; }
  const std::string& systemVersion() const { return systemVersion_; }
  UserInterfaceIdiom userInterfaceIdiom() const { return UserInterfaceIdiom::Phone; }
  DeviceOrientation orientation() const { return orientation_; }
  // Changed by the input script or the window; posts the orientation
  // notification when it changes.
  void setOrientation(DeviceOrientation orientation);
  bool isMultitaskingSupported() const { return true; }

  Device();

 private:
  std::string name_;
  std::string model_;
  std::string systemName_;
  std::string systemVersion_;
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

inline constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";

}  // namespace plat
