// Points, sizes and rectangles of the drawing layer, in 32-bit floats as the
// phones' layout types are. Plain values: any thread.
#pragma once

#include <cmath>

namespace plat {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  static constexpr Rect make(float x, float y, float width, float height) {
    return Rect{Point{x, y}, Size{width, height}};
  }
  float minX() const { return origin.x; }
  float minY() const { return origin.y; }
  float maxX() const { return origin.x + size.width; }
  float maxY() const { return origin.y + size.height; }
  float midX() const { return origin.x + size.width * 0.5f; }
  float midY() const { return origin.y + size.height * 0.5f; }
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

constexpr Point PointMake(float x, float y) { return Point{x, y}; }
constexpr Size SizeMake(float width, float height) { return Size{width, height}; }
constexpr Rect RectMake(float x, float y, float width, float height) { return Rect::make(x, y, width, height); }

}  // namespace plat
