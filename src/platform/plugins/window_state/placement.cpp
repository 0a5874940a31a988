#include "platform/plugins/window_state/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillet::platform::window_state {

namespace {

// Rectangles in 64-bit numbers: saved values may be anywhere in their 32-bit ranges.
struct Box {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

Box box_of(const MonitorArea& m) {
  return {m.x, m.y, std::int64_t{m.x} + std::max(0, m.width),
          std::int64_t{m.y} + std::max(0, m.height)};
}

bool contains(const Box& outer, const Box& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::int64_t overlap(const Box& a, const Box& b) {
  const std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The gap between two rectangles along one axis (0 when they overlap on it).
std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  if (a1 < b0) return b0 - a1;
  if (b1 < a0) return a0 - b1;
  return 0;
}

// The squared distance between two rectangles (0 when they overlap); squares of 33-bit gaps
// do not fit in 64 bits, so it is taken in long double.
long double distance(const Box& a, const Box& b) {
  const long double dx = static_cast<long double>(gap(a.left, a.right, b.left, b.right));
  const long double dy = static_cast<long double>(gap(a.top, a.bottom, b.top, b.bottom));
  return dx * dx + dy * dy;
}

std::uint32_t at_least(std::uint32_t size, std::uint32_t minimum) {
  return size == 0 ? 0 : std::max(size, minimum);
}

// A side of the window manager's frame; a negative one counts as none.
std::int64_t side(std::int32_t extent) {
  return std::max<std::int64_t>(extent, 0);
}

// The position on one axis that puts [pos, pos + size) inside [lo, hi), or at lo when too big.
std::int32_t clamp_axis(std::int64_t pos, std::int64_t size, std::int64_t lo, std::int64_t hi) {
  const std::int64_t last = std::max(lo, hi - size);
  return static_cast<std::int32_t>(std::clamp(pos, lo, last));
}

}  // namespace

WindowState fit_to_monitors(WindowState saved, std::span<const MonitorArea> monitors,
                            std::uint32_t min_width, std::uint32_t min_height,
                            const FrameExtents& frame) {
  saved.width = at_least(saved.width, min_width);
  saved.height = at_least(saved.height, min_height);
  if (monitors.empty()) return saved;

  // The frame's share of the window's outer size, across and down.
  const std::int64_t frame_width = side(frame.left) + side(frame.right);
  const std::int64_t frame_height = side(frame.top) + side(frame.bottom);
  // The frame's outer box at (x, y) around a window of the saved size; with no size saved the
  // window takes at least its minimum on screen.
  const auto outer_box = [&](const WindowState& s) {
    const std::int64_t width = std::max<std::int64_t>({s.width, min_width, 1}) + frame_width;
    const std::int64_t height = std::max<std::int64_t>({s.height, min_height, 1}) + frame_height;
    return Box{s.x, s.y, std::int64_t{s.x} + width, std::int64_t{s.y} + height};
  };
  const Box window = outer_box(saved);

  const MonitorArea* nearest = nullptr;
  std::int64_t best_overlap = -1;
  long double best_distance = std::numeric_limits<long double>::infinity();
  for (const MonitorArea& monitor : monitors) {
    if (monitor.width <= 0 || monitor.height <= 0) continue;
    const Box area = box_of(monitor);
    if (contains(area, window)) return saved;
    const std::int64_t shared = overlap(area, window);
    const long double away = distance(area, window);
    if (shared > best_overlap || (shared == best_overlap && away < best_distance)) {
      nearest = &monitor;
      best_overlap = shared;
      best_distance = away;
    }
  }

  if (nearest == nullptr) return saved;
  const Box area = box_of(*nearest);
  const auto fit = [](std::uint32_t size, std::int64_t room, std::uint32_t minimum) {
    if (size == 0) return size;
    const std::int64_t cut = std::min<std::int64_t>(size, std::max<std::int64_t>(room, 0));
    return std::max(minimum, static_cast<std::uint32_t>(cut));
  };
  saved.width = fit(saved.width, area.right - area.left - frame_width, min_width);
  saved.height = fit(saved.height, area.bottom - area.top - frame_height, min_height);
  const Box placed = outer_box(saved);
  saved.x = clamp_axis(saved.x, placed.right - placed.left, area.left, area.right);
  saved.y = clamp_axis(saved.y, placed.bottom - placed.top, area.top, area.bottom);
  return saved;
}

}  // namespace quillet::platform::window_state
