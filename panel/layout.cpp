#include "panel/layout.h"

#include "ferrox_version.h"
#include "language/translate.h"
#include "resources/resource.h"

#ifndef FERROX_WEB_PAGE_ADDRESS
#error "FERROX_WEB_PAGE_ADDRESS must name the page that the Internet button opens"
#endif

namespace ferrox {

const char* const kCreditText = TrLater("Ferrox - one locomotive, one Intellibox, one serial line");
const char* const kLicenceText = TrLater("Free software: use, share, improve");
const char* const WebPageAddress = FERROX_WEB_PAGE_ADDRESS;
const char* const kWebAddressText = FERROX_WEB_PAGE_ADDRESS;

namespace {

using enum ControlStyle;
constexpr ControlClass kTrackbar = ControlClass::Trackbar;
constexpr ControlClass kStatic = ControlClass::Static;
constexpr ControlClass kButton = ControlClass::Button;
constexpr ControlClass kEdit = ControlClass::Edit;
constexpr Colour kNone = kColourNotSet;

// clang-format off
const ControlSpec kControls[] = {
  // id                   class      text                          image             x    y    w    h   style         text colour   background   font
  {IDC_SPEED_SLIDER,    kTrackbar, nullptr,                      0,                 21, 108, 135, 18, Trackbar,     kSystemDefault, PANEL_GREY, FONT_NONE},
  {IDC_MINUS_LABEL,     kStatic,   "-",                          0,                  9, 105,   9, 15, Label,        LABEL_GREY,   PANEL_GREY,  FONT_MINUS},
  {IDC_F1,              kButton,   "F1",                         0,                 72,  66,  24, 15, CheckBox,     LABEL_GREY,   PANEL_GREY,  FONT_FUNCTIONS},
  {IDC_F2,              kButton,   "F2",                         0,                 96,  66,  24, 15, CheckBox,     LABEL_GREY,   PANEL_GREY,  FONT_FUNCTIONS},
  {IDC_F3,              kButton,   "F3",                         0,                 72,  81,  24, 18, CheckBox,     LABEL_GREY,   PANEL_GREY,  FONT_FUNCTIONS},
  {IDC_F4,              kButton,   "F4",                         0,                 96,  81,  24, 18, CheckBox,     LABEL_GREY,   PANEL_GREY,  FONT_FUNCTIONS},
  {IDC_FUNCTION,        kButton,   TrLater("Function"),          0,                120,  81,  45, 18, CheckBox,     LABEL_GREY,   PANEL_GREY,  FONT_FUNCTIONS},
  {IDC_SPEED_VALUE,     kEdit,     "",                           0,                  3,  24,  24, 15, Edit,         PANEL_GREY,   PANEL_GREY,  FONT_NONE},
  {IDC_CREDIT_LINE,     kStatic,   kCreditText,                  0,                  0,   0, 267, 21, Label,        CREDIT_GREY,  BAND_AMBER,  FONT_CREDITS},
  {IDC_PLUS_LABEL,      kStatic,   "+",                          0,                159, 107,  15, 15, Label,        LABEL_GREY,   PANEL_GREY,  FONT_PLUS},
  {IDC_DIRECTION,       kButton,   nullptr,                      IDB_DIRECTION,     60, 129,  63, 15, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_ADDRESS_UP,      kButton,   nullptr,                      IDB_ADDRESS_UP,   210, 111,  14, 12, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_ADDRESS_DOWN,    kButton,   nullptr,                      IDB_ADDRESS_DOWN, 210, 132,  14, 12, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_ADDRESS,         kStatic,   "1",                          0,                210, 123,  13,  9, LabelCentred, PANEL_GREY,   BAND_AMBER,  FONT_ADDRESS},
  {IDC_ADDRESS_CAPTION, kStatic,   TrLater("Decoder Address"),   0,                186,  99,  72,  9, Label,        LABEL_GREY,   PANEL_GREY,  FONT_CAPTIONS},
  {IDC_STOP,            kButton,   nullptr,                      IDB_STOP,          33,  69,  30, 27, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_START,           kButton,   nullptr,                      IDB_START,         33,  42,  72, 15, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_EXIT,            kButton,   nullptr,                      IDB_EXIT,         210,   3,  45, 15, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_LICENCE_LINE,    kStatic,   kLicenceText,                 0,                  0,   6, 111,  9, Label,        CREDIT_GREY,  BAND_AMBER,  FONT_CREDITS},
  {IDC_INTERNET,        kButton,   nullptr,                      IDB_INTERNET,     159,   3,  45, 15, ImageButton,  kNone,        kNone,       FONT_NONE},
  {IDC_WEB_ADDRESS,     kStatic,   kWebAddressText,              0,                  0,  12, 111,  9, Label,        CREDIT_GREY,  BAND_AMBER,  FONT_CREDITS},
  {IDC_COM1,            kButton,   "1",                          0,                201,  48,  18, 12, OptionButton, LABEL_GREY,   PANEL_GREY,  FONT_NONE},
  {IDC_COM2,            kButton,   "2",                          0,                222,  48,  21, 12, OptionButton, LABEL_GREY,   PANEL_GREY,  FONT_NONE},
  {IDC_PORT_FRAME,      kButton,   TrLater("Comm Port"),         0,                186,  36,  66, 48, GroupBox,     LABEL_GREY,   PANEL_GREY,  FONT_CAPTIONS},
  {IDC_COM3,            kButton,   "3",                          0,                201,  63,  21, 12, OptionButton, LABEL_GREY,   PANEL_GREY,  FONT_NONE},
  {IDC_COM4,            kButton,   "4",                          0,                222,  63,  21, 12, OptionButton, LABEL_GREY,   PANEL_GREY,  FONT_NONE},
};
// clang-format on

// The controls whose text does not say what they do, by what a screen reader
// calls them. A name with kValueFollows is followed by the text shown.
constexpr bool kValueFollows = true;
struct AccessibleNameSpec {
  ControlId id;
  const char* name;
  bool valueFollows;
};
// clang-format off
const AccessibleNameSpec kAccessibleNames[] = {
  {IDC_SPEED_SLIDER, TrLater("Speed"),                false},
  {IDC_SPEED_VALUE,  TrLater("Speed step"),           false},
  {IDC_DIRECTION,    TrLater("Change Direction"),     false},
  {IDC_ADDRESS_UP,   TrLater("Address up"),           false},
  {IDC_ADDRESS_DOWN, TrLater("Address down"),         false},
  {IDC_ADDRESS,      TrLater("Decoder address"),      kValueFollows},
  {IDC_STOP,         TrLater("Stop!"),                false},
  {IDC_START,        TrLater("Start / Initialize"),   false},
  {IDC_EXIT,         TrLater("Exit"),                 false},
  {IDC_INTERNET,     TrLater("Internet"),             false},
};
// clang-format on

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace


const PanelWindowSpec kPanelWindow = {
    "Ferrox v." FERROX_VERSION " for the Intellibox", 81, 129, 262, 161, kSystemDefault, PANEL_GREY, IDI_PANEL,
};

namespace {
// value * numerator / denominator, rounded half away from zero, as MulDiv.
int ScaleRounded(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return int(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}
}  // namespace

std::string PanelTitle() { return Fill(Tr("Ferrox v.%1 for the Intellibox"), {FERROX_VERSION}); }

PixelRect DialogToPixels(int x, int y, int w, int h) {
  const int left = ScaleRounded(x, kBaseUnitX, 4), right = ScaleRounded(x + w, kBaseUnitX, 4);
  const int top = ScaleRounded(y, kBaseUnitY, 8), bottom = ScaleRounded(y + h, kBaseUnitY, 8);
  return {left, top, right - left, bottom - top};
}

std::span<const ControlSpec> PanelControls() { return kControls; }

const char* PortNameOf(int id) {
  switch (id) {
    case IDC_COM1: return "COM1";
    case IDC_COM2: return "COM2";
    case IDC_COM3: return "COM3";
    case IDC_COM4: return "COM4";
    default: return nullptr;
  }
}

std::string AccessibleName(int id, std::string_view shown) {
  for (const AccessibleNameSpec& row : kAccessibleNames) {
    if (row.id != id) continue;
    std::string name = Tr(row.name);
    if (const std::string_view value = Trimmed(shown); row.valueFollows && !value.empty())
      name.append(1, ' ').append(value);
    return name;
  }
  return std::string(shown);
}

std::string PortOptionName(const char* port, std::string_view device) {
  std::string name = port ? port : "";
  if (!device.empty()) name.append(": ").append(device);
  return name;
}

const char* ShownText(const ControlSpec& control) { return Tr(control.text); }

const ControlSpec* FindControl(int id) {
  for (const ControlSpec& c : kControls)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace ferrox
