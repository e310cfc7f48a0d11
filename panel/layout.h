#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "panel/control_ids.h"

namespace ferrox {

// The panel as plain data: its window, its controls in the order of creation
// (which is also the Tab order), the fonts it makes for itself and its
// colours. Positions and sizes are dialog units of the panel font, 8-point
// "MS Sans Serif"; the window layer turns them into pixels.

// A 24-bit RGB colour, or one of the layer's marks.
using Colour = int32_t;
inline constexpr Colour kColourNotSet = -3;
inline constexpr Colour kColourTransparent = -2;
inline constexpr Colour kSystemDefault = -1;

constexpr Colour Rgb(int r, int g, int b) { return r | g << 8 | b << 16; }  // COLORREF order

inline constexpr Colour PANEL_GREY = Rgb(49, 48, 49);
inline constexpr Colour LABEL_GREY = Rgb(192, 192, 192);
inline constexpr Colour BAND_AMBER = Rgb(255, 207, 0);
inline constexpr Colour CREDIT_GREY = Rgb(128, 128, 128);

enum FontId : int {
  FONT_NONE = -1,  // the panel font
  FONT_MINUS = 0,
  FONT_FUNCTIONS,
  FONT_CREDITS,
  FONT_PLUS,
  FONT_ADDRESS,
  FONT_CAPTIONS,
  kFontCount
};

struct FontSpec {
  FontId id;
  const char* face;
  int points;
  int weight;
};

// In the order the fonts are made, and deleted.
inline constexpr FontSpec kPanelFonts[kFontCount] = {
    {FONT_MINUS, "Arial Black", 16, 400},
    {FONT_FUNCTIONS, "Arial", 8, 700},
    {FONT_CREDITS, "Arial", 7, 400},
    {FONT_PLUS, "Arial Black", 14, 400},
    {FONT_ADDRESS, "MS Sans Serif", 8, 700},
    {FONT_CAPTIONS, "Arial", 9, 700},
};

// The LOGFONT height for `points` on a screen of `dotsPerInch`: the character
// height, negative, with the fraction dropped (8 points at 96 dpi is -10).
constexpr int FontHeight(int dotsPerInch, int points) { return -(dotsPerInch * points / 72); }

// A rectangle in pixels: left, top, width, height.
struct PixelRect {
  int x, y, w, h;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The panel font's dialog base units at 96 dots per inch: a character cell
// of 6 by 13 pixels; a horizontal unit is a quarter of its width, a
// vertical unit an eighth of its height.
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// Dialog units to pixels at 96 dots per inch, as the Windows dialog manager
// maps them: each edge separately, rounded to the nearest pixel, so that the
// rounding acts on the edges and not on the sizes.
PixelRect DialogToPixels(int x, int y, int w, int h);

// How a control looks and behaves; the window layer maps each to its styles.
enum class ControlStyle {
  Trackbar,      // horizontal, ticks below, bordered, not a tab stop
  Label,         // static text, left aligned
  LabelCentred,  // static text, centred
  CheckBox,      // automatic check box, tab stop
  OptionButton,  // automatic radio button, tab stop
  GroupBox,      // frame, not a tab stop
  ImageButton,   // push button showing a bitmap, tab stop
  Edit,          // single line, centred, borderless, tab stop
};

// Whether Tab stops at a control of this kind: the check boxes, the option
// buttons, the image buttons and the speed box.
constexpr bool IsTabStop(ControlStyle style) {
  return style == ControlStyle::CheckBox || style == ControlStyle::OptionButton ||
         style == ControlStyle::ImageButton || style == ControlStyle::Edit;
}

enum class ControlClass { Trackbar, Static, Button, Edit };

struct ControlSpec {
  ControlId id;
  ControlClass cls;
  const char* text;  // window text; null for the trackbar and image buttons
  int image;         // bitmap resource of an image button, else 0
  int x, y, w, h;
  ControlStyle style;
  Colour textColour;  // kColourNotSet: the control keeps the system colours
  Colour backColour;
  FontId font;
};

struct PanelWindowSpec {
  const char* title;
  int x, y, w, h;
  Colour textColour, backColour;
  int icon;
};

extern const PanelWindowSpec kPanelWindow;

// The panel's title as the window shows it, in the user's language
// (kPanelWindow.title in English).
std::string PanelTitle();

// The 26 controls in the order of creation and Tab order.
std::span<const ControlSpec> PanelControls();

// The port an option button chooses ("COM1" to "COM4"), or null for any
// other control.
const char* PortNameOf(int id);

// The text a control shows when the window is built: its text in the
// user's language (null for the controls without one).
const char* ShownText(const ControlSpec& control);

// Looks a control up by identifier; null when the panel has none.
const ControlSpec* FindControl(int id);

// What a screen reader calls a control: the words of what it does. The
// image buttons, the slider and the speed box have names of their own (the
// image buttons show them as tooltips too); the address display's name
// carries the address it shows; every other control is called by the text
// it shows. `shown` is the control's text as it is now, as shown (in the
// user's language); both frames ask again whenever they write a control's
// text. The names are in the user's language.
std::string AccessibleName(int id, std::string_view shown);

// The name of a port option: its port, and the device that stands for it
// where the frame knows one ("COM2: /dev/ttyS1"); the port alone for an
// empty `device`.
std::string PortOptionName(const char* port, std::string_view device);

// The texts of the credit band and the web page line.
extern const char* const kCreditText;
extern const char* const kLicenceText;
// The web page that the Internet button opens, and the line that names it.
extern const char* const WebPageAddress;
extern const char* const kWebAddressText;

}  // namespace ferrox
