// Points, sizes and rectangles of the drawing layer, in 32-bit floats as the
// phones' layout types are. Plain values: any thread.
#pragma once

#include <algorithm>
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

// The smallest rectangle holding four points: a rectangle's corners after a
// transform or a change of coordinates, which may turn or mirror it.
inline Rect RectBoundingPoints(const Point (&p)[4]) {
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Point& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace plat
