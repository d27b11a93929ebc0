// A colour with straight (not premultiplied) components in 0...1.
// Plain value: any thread.
#pragma once

namespace plat {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static constexpr Color rgba(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace plat
