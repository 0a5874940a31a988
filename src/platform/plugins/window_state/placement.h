// Where a saved window placement goes on the monitors connected now.
#pragma once

#include <cstdint>
#include <span>

#include "platform/plugins/window_state/window_state.h"

namespace quillet::platform::window_state {

// A monitor's work area, in the screen's coordinates.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The frame that the window manager draws around a window (borders and title bar), in pixels on
// each side, as it announces it. A saved position is the frame's top-left corner; a saved size is
// the window's own, without the frame.
struct FrameExtents {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;

  bool operator==(const FrameExtents&) const = default;
};

// The saved state made to fit the monitors: a size below the minimum is raised to it. A window
// whose frame lies wholly on one monitor keeps its place; any other is brought onto the nearest
// monitor (the one it overlaps most, else the one closest to it), its size cut so that the window
// with its frame fits that monitor but never below the minimum, and moved just far enough to lie
// on it with its frame (its frame's top-left corner on the monitor when it is larger). A saved
// size of 0 means "none saved" and stays 0. With no monitor known, only the minimum applies. A
// negative frame side counts as none. Every other property is kept; a maximised window keeps its
// normal placement for when it is un-maximised.
WindowState fit_to_monitors(WindowState saved, std::span<const MonitorArea> monitors,
                            std::uint32_t min_width, std::uint32_t min_height,
                            const FrameExtents& frame = {});

}  // namespace quillet::platform::window_state
