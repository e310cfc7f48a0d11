// ferrox.exe: the control panel for one locomotive on an Intellibox.

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "win32/show_control_panel.h"

namespace ferrox {
namespace {

using InitCommonControlsExProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// Every class of the Windows 95 set (the trackbar among them), the date
// controls and the internet controls.
constexpr DWORD kCommonControlClasses = ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_INTERNET_CLASSES;
static_assert(kCommonControlClasses == 0x9FF);

// A FARPROC as the function it really is; the detour through a pointer to a
// function without parameters keeps compilers from warning about the cast.
template <typename Function>
Function AsFunction(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// Registers the common-control classes. InitCommonControlsEx is looked up at
// run time; an old library without it gets the plain call. Nothing is
// checked.
void InitialiseCommonControls() {
  HMODULE library = LoadLibraryA("COMCTL32.DLL");
  if (!library) return;
  if (FARPROC ex = GetProcAddress(library, "InitCommonControlsEx")) {
    const INITCOMMONCONTROLSEX request = {sizeof(INITCOMMONCONTROLSEX), kCommonControlClasses};
    AsFunction<InitCommonControlsExProc>(ex)(&request);
  } else {
    InitCommonControls();
  }
  FreeLibrary(library);
}

// Start-up and the run. The program's state already holds its start values;
// the panel sets the ones it shows first while it is built.
int Run() {
  CoInitialize(nullptr);
  InitialiseCommonControls();
  ShowControlPanel(nullptr);
  return 0;
}

}  // namespace
}  // namespace ferrox

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int exitCode = ferrox::Run();
  // Nothing goes to the command station on the way out, and the port is not
  // closed here: the process end releases it.
  CoUninitialize();
  ExitProcess(UINT(exitCode));
}
