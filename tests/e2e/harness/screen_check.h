#pragma once

// What a person sees of the panel, checked on a screenshot: the colours of a
// control's area and the picture on an image button. The checks know nothing
// of the program that drew the panel: they take a picture of the screen, where
// the panel's client area lies on it, and each control's rectangle in client
// pixels. Every check returns an empty string when it passes, else one line
// that names the control and tells what was found instead.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::e2e {

// One 8-bit RGB colour.
struct Pixel {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// "r,g,b".
std::string ToString(Pixel p);
// The largest difference of the three channels: 0 for the same colour, 255
// for black against white.
int Distance(Pixel a, Pixel b);

struct Point {
  int x = 0, y = 0;
};

// A rectangle of pixels; right and bottom are exclusive, as in a Windows
// RECT.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Overlaps(const Rect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  bool Inside(const Rect& o) const {
    return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom;
  }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A picture in memory, row by row from the top.
class Image {
 public:
  Image() = default;
  Image(int width, int height, Pixel fill = {});

  // Reads any picture that ImageMagick reads (PNG, BMP, PPM, ...), through
  // its `convert`; throws std::runtime_error with convert's message when it
  // cannot.
  static Image Load(const std::string& path);
  // A binary PPM (P6, 8 bits per channel), as `convert file ppm:-` writes it;
  // throws std::runtime_error on anything else.
  static Image FromPpm(const std::string& bytes);

  int width() const { return width_; }
  int height() const { return height_; }
  Pixel At(int x, int y) const;
  void Set(int x, int y, Pixel p);

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgb_;
};

// Takes the whole screen of X display `display` (":5") with ImageMagick's
// `import`, saves it as `path` (a PNG for a person to look at; its folder is
// made if need be) and returns it. Throws std::runtime_error when the
// screen cannot be taken.
Image CaptureScreen(const std::string& display, const std::string& path);

// Takes the screen again and again until two takes 100 ms apart are the
// same, so that a window that is still repainting is not caught half drawn;
// after `timeout` it returns the last take (a caret blinking somewhere keeps
// the screen from ever settling).
Image CaptureSteadyScreen(const std::string& display, const std::string& path, Millis timeout = 5s);

// Where the panel's client area lies on a screenshot: its top-left corner in
// the picture's pixels, and its size. Control rectangles are relative to
// the origin; nothing outside the client area counts as the panel's.
struct PanelPlace {
  Point origin;
  int width = 0, height = 0;
};

// Part of the client area: a rectangle, less the rectangles hidden by
// something lying above it.
struct Area {
  Rect rect;
  std::vector<Rect> hidden;
};

// The rectangles that hide part of control `index`, for the rectangles of
// all controls in the order they were made: every later control that
// overlaps it lies above it; but a control wholly inside another (an option
// button in its frame) shows through the outer one whichever was made
// first, as a frame draws only its edge and caption, and is no part of the
// outer one's area.
std::vector<Rect> HiddenParts(std::span<const Rect> inCreationOrder, size_t index);

// How strict the colour checks are.
struct ColourRules {
  // A pixel counts as a colour when no channel is further from it than this.
  // Text drawn with anti-aliasing still has pixels of the full text colour
  // where the glyph covers the whole pixel; a focus rectangle drawn by
  // inverting panel grey (206,207,206) is 14 away from label grey.
  int tolerance = 10;
  // The background must cover more than this share of the visible area.
  double backgroundShare = 0.5;
  // Pixels of the text colour needed for the text to count as shown.
  int textPixels = 5;
};

// What a coloured control must show.
struct ControlLook {
  std::string name;  // for messages, e.g. "1004 F1"
  Area area;         // in client pixels
  Pixel background;
  bool showsText = false;
  Pixel text;  // when it shows text
};

// The background colour covers most of the control's visible area, and, for
// a control that shows text, enough pixels have the text colour.
std::string CheckColours(const Image& screen, const PanelPlace& place, const ControlLook& look,
                         const ColourRules& rules = {});

// Every pixel of the area has `colour`, within `tolerance`: for something
// that must not be seen against its surroundings, or the panel's own
// background between the controls.
std::string CheckPlain(const Image& screen, const PanelPlace& place, const std::string& name,
                       const Area& area, Pixel colour, int tolerance = 10);

// How strict the picture check is.
struct PictureRules {
  // A pixel matches the picture's when no channel differs by more than this.
  int tolerance = 24;
  // How far, in pixels either way, from the centred position the picture
  // may sit (a pressed button shifts its picture by one).
  int search = 4;
  // The share of the picture's pixels that must match at the best position.
  double share = 0.9;
};

// The button `rect` (client pixels) shows `picture` at its own size, about
// centred; `pictureName` names it in the message.
std::string CheckPicture(const Image& screen, const PanelPlace& place, const std::string& name,
                         const Rect& rect, const Image& picture, const std::string& pictureName,
                         const PictureRules& rules = {});

}  // namespace ferrox::e2e
