#pragma once

#include <ostream>

namespace ferrox::e2e {

// The program under test: ferrox.exe under Wine, or the native ferrox on
// Qt. Both get the same scenarios and must send the same bytes.
enum class Program { Wine, Native };

// Where the two programs legitimately differ, as far as the tests need to
// know. Everything else is the same for both.
struct ProgramTraits {
  const char* name;  // "Wine", "Native": the prefix of the test names
  const char* file;  // for messages: "ferrox.exe", "ferrox"
  // The slider reports a key press also at an end of its range, where the
  // thumb cannot move (one more Speed command with the same step). Windows'
  // trackbar does; Wine's trackbar reports nothing there.
  bool sliderReportsKeysAtTheEnds;
  // The panel is a Windows dialog that other programs can send window
  // messages to (WM_CLOSE, a WM_QUIT posted to its thread).
  bool takesWindowsMessages;
  // A left press held in the slider's channel pages on, every half second,
  // until the thumb reaches the pointer. Under Wine the trackbar's timer
  // asks where the pointer is and gets the X pointer, which the Windows
  // driver leaves in the corner of the screen: the press pages once.
  bool sliderRepeatsHeldPages;
  // The share of one core, in percent, up to which the idle guard
  // (harness/idle_guard.h) never fails, however loaded the machine: far
  // above what the program uses at rest. ferrox.exe's panel loop asks for
  // messages every millisecond, each a call to the wineserver (2 to 5 % of
  // a core together with a P50X line and two phones, about two thirds of it
  // ferrox.exe's; the loop without its wait takes 65 to 75 %, about half
  // of it ferrox.exe's and half the wineserver's); the native program
  // waits for its events (under 1 %).
  int idleFloorPercent;
};

const ProgramTraits& TraitsOf(Program program);

inline std::ostream& operator<<(std::ostream& out, Program program) { return out << TraitsOf(program).name; }

}  // namespace ferrox::e2e
