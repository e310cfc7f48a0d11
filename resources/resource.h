// Resource identifiers shared by the resource script and the program.
#pragma once

// The button bitmaps drawn for a screen of 96 dots per inch (100 %).
#define IDB_DIRECTION 102
#define IDB_ADDRESS_UP 103
#define IDB_ADDRESS_DOWN 104
#define IDB_STOP 105
#define IDB_START 106
#define IDB_EXIT 107
#define IDB_INTERNET 108
#define IDI_PANEL 109

// The core's compiled catalogue of texts, one resource per language.
#define IDR_CATALOGUE 110

// The same bitmaps drawn for 144 (150 %) and 192 (200 %) dots per inch: the
// 100 % identifier plus these offsets.
#define IDB_OFFSET_150 100
#define IDB_OFFSET_200 200

#define IDB_DIRECTION_150 202
#define IDB_ADDRESS_UP_150 203
#define IDB_ADDRESS_DOWN_150 204
#define IDB_STOP_150 205
#define IDB_START_150 206
#define IDB_EXIT_150 207
#define IDB_INTERNET_150 208

#define IDB_DIRECTION_200 302
#define IDB_ADDRESS_UP_200 303
#define IDB_ADDRESS_DOWN_200 304
#define IDB_STOP_200 305
#define IDB_START_200 306
#define IDB_EXIT_200 307
#define IDB_INTERNET_200 308

#ifndef RC_INVOKED
// The bitmap drawn for a screen of `dotsPerInch`, for the 100 % bitmap
// `image`: the largest scale that fits the buttons, which grow in
// proportion to the screen (200 % from 192 dots per inch, 150 % from 144).
constexpr int ImageForScreen(int image, int dotsPerInch) {
  return image + (dotsPerInch >= 192 ? IDB_OFFSET_200 : dotsPerInch >= 144 ? IDB_OFFSET_150 : 0);
}
#endif
