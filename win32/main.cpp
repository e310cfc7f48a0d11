// ferrox.exe: the control panel for a locomotive on an Intellibox, and the
// phone server beside it.

#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/translate.h"
#include "panel/panel_settings.h"
#include "throttle/layout_file.h"
#include "throttle/throttle_options.h"
#include "throttle/throttle_server.h"
#include "win32/dns_sd_announcer_win32.h"
#include "win32/line_timers.h"
#include "win32/panel_event_handler.h"
#include "win32/program_state.h"
#include "win32/settings_store.h"
#include "win32/show_control_panel.h"
#include "win32/show_programming_window.h"
#include "win32/throttle_transport_win32.h"
#include "win32/user_language.h"
#include "win32/wide_text.h"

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

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8Text(words[i]));
  LocalFree(words);
  return arguments;
}

// A message about the command line or the phone server, before or beside
// the panel: on stderr when there is one, and in a message box.
void Tell(const std::string& text, UINT icon) {
  WriteErrorLine("ferrox: " + text);
  MessageBoxW(nullptr, WideText(text).c_str(), L"Ferrox", MB_OK | MB_TASKMODAL | icon);
}

// The phone server while the panel runs: the core, its announcer and its
// transport, made in that order and ended in the reverse one.
struct PhoneServer {
  std::unique_ptr<ThrottleServer> core;
  std::unique_ptr<DnsSdAnnouncer> announcer;
  std::unique_ptr<WinsockThrottleTransport> transport;
};

// Starts the phone server; a port that cannot be bound is reported and the
// panel runs without it.
PhoneServer StartPhoneServer(const ThrottleOptions& options) {
  PhoneServer server;
  ProgramState& program = TheProgram();
  server.core = std::make_unique<ThrottleServer>(program.railway);
  if (options.announce) server.announcer = std::make_unique<DnsSdAnnouncer>();
  server.transport =
      std::make_unique<WinsockThrottleTransport>(*server.core, server.announcer.get());
  std::string error;
  if (!server.transport->Listen(options.listen, options.port, error)) {
    Tell(error, MB_ICONEXCLAMATION);
    return {};
  }
  return server;
}

// A path given in UTF-8, as Arguments() gives them.
std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(WideText(utf8)); }

// The layout file's default place: layout.json in Ferrox\ in the user's
// roaming application data (%APPDATA%). A missing default file is no error.
std::filesystem::path DefaultLayoutPath() {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
  return std::filesystem::path(folder) / L"Ferrox" / L"layout.json";
}

// Gives the station the commands that still wait for it (P50X: the phones'
// stops, the coil off) at most `most` long, while the message loop runs:
// the line's timers read its answers.
void AwaitPendingCommands(const StationLine& line, std::chrono::milliseconds most) {
  // GetTickCount, which every Windows has: unsigned differences survive its
  // wrap after 49 days.
  const DWORD start = GetTickCount();
  const DWORD limit = DWORD(most.count());
  while (line.CommandsPending()) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= limit) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - spent, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

// Start-up and the run.
int Run() {
  // The language first: the command line's errors are in it already.
  UseUserLanguage();
  // Arguments are checked before any window.
  const ThrottleArguments arguments = ParseThrottleArguments(Arguments());
  if (!arguments.error.empty()) {
    Tell(arguments.error, MB_ICONERROR);
    return 2;
  }
  // The port, address, command set and rate of the last run, the command
  // line's over them; nothing is sent. The panel shows the port and
  // address while it is built.
  const StoredSettings stored = ReadStoredSettings();
  ProgramState& program = MakeProgram(StartLineChoice(stored, arguments.line.protocol, arguments.line.baud));
  program.loco = StartState(stored);
  CoInitialize(nullptr);
  InitialiseCommonControls();
  Win32LineDriver driver(program.line);
  SetBeforePanelEvent([&driver] { driver.CatchUp(); });
  PhoneServer phones;
  std::unique_ptr<Win32LineTurnouts> turnouts;
  if (arguments.options.port) phones = StartPhoneServer(arguments.options);
  if (phones.transport) {
    // The phones' roster, turnouts and routes, for the command set the
    // panel starts with. A bad file is told once; the panel runs without it.
    std::optional<std::filesystem::path> named;
    if (arguments.line.layout) named = PathOf(*arguments.line.layout);
    LayoutResult layout = ReadStartLayout(named, DefaultLayoutPath(), program.line.Chosen().mode);
    if (!layout.error.empty())
      NoticeOnPanel(Fill(Tr("%1; the phones get no layout in this run."), {layout.error}));
    const int coilMs = layout.layout ? layout.layout->coilMs : Layout::kDefaultCoilMs;
    if (layout.layout) phones.core->SetLayout(std::move(*layout.layout));
    turnouts = std::make_unique<Win32LineTurnouts>(program.railway, program.line, program.link, *phones.core,
                                                   driver, std::chrono::milliseconds(coilMs));
    phones.transport->SetDelivered([&turnouts] {
      if (turnouts) turnouts->Rearm();
    });
  }
  SetAroundProgrammingEvents([&driver] { driver.CatchUp(); }, [&driver] { driver.Rearm(); });
  ShowControlPanel(nullptr);
  // The Program decoder window went with the panel; its handling ends
  // before the line's last commands are awaited.
  EndProgrammingWindow();
  SetAroundProgrammingEvents(nullptr, nullptr);
  SetBeforePanelEvent(nullptr);
  // Every way of ending (Exit, the close box, Alt+F4) comes here. The panel
  // sends nothing to the command station on the way out. A coil that is on
  // is switched off, the programming track too, and the phones' locomotives
  // stop as the server ends;
  // in P50X those commands wait with the station, at most a second.
  if (turnouts) turnouts->Close();
  program.line.Programmer().Leave();
  if (phones.transport) phones.transport->SetDelivered(nullptr);
  phones.transport.reset();
  AwaitPendingCommands(program.line, kEndingWait);
  turnouts.reset();
  WriteStoredSettings(SettingsToStore(program.loco, program.line.Chosen()));
  return 0;
}

}  // namespace
}  // namespace ferrox

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int exitCode = ferrox::Run();
  // Nothing else goes to the command station on the way out, and the port
  // is not closed here: the process end releases it.
  if (exitCode == 0) CoUninitialize();
  ExitProcess(UINT(exitCode));
}
