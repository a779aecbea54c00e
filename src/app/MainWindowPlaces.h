#pragma once

// Where the main window's controls are at its default size, its smallest, in pixels of its
// client area (the central widget: below the menu bar, whose height comes from the font);
// larger, they follow the window's growth. MainWindow places them from here,
// and the package check clicks them from here (scripts/window-places.sh reads this file):
// keep one place a line, written "inline constexpr Place kName{x, y, width, height};" with
// plain numbers.
namespace quorvane::places {

struct Place {
  int X, Y, Width, Height;
};

inline constexpr Place kClient{0, 0, 496, 434};
// Right below the client area: the window's height is the menu bar's, the client area's
// and this one's.
inline constexpr Place kStatusBar{0, 434, 496, 19};
inline constexpr Place kProjectNameEdit{107, 18, 174, 21};
inline constexpr Place kAreaBox{13, 48, 473, 174};
inline constexpr Place kLeftLongitudeEdit{112, 64, 106, 21};
inline constexpr Place kRightLongitudeEdit{358, 64, 106, 21};
inline constexpr Place kTopLatitudeEdit{112, 93, 106, 21};
inline constexpr Place kBottomLatitudeEdit{358, 93, 106, 21};
inline constexpr Place kDownloadButton{360, 233, 121, 33};

// A place inside a box, in the box's own pixels.
constexpr Place Within(const Place& p, const Place& box) {
  return {p.X - box.X, p.Y - box.Y, p.Width, p.Height};
}

}  // namespace quorvane::places
