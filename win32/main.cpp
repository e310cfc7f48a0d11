// ferrox.exe: the control panel for one locomotive on an Intellibox.

#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "throttle/throttle_options.h"
#include "throttle/throttle_server.h"
#include "win32/dns_sd_announcer_win32.h"
#include "win32/program_state.h"
#include "win32/show_control_panel.h"
#include "win32/throttle_transport_win32.h"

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
  for (int i = 1; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(length > 0 ? std::size_t(length) : 1, '\0');
    if (length > 0)
      WideCharToMultiByte(CP_UTF8, 0, words[i], -1, word.data(), length, nullptr, nullptr);
    word.resize(word.size() - 1);
    arguments.push_back(std::move(word));
  }
  LocalFree(words);
  return arguments;
}

// A message about the command line or the phone server, before or beside
// the panel: on stderr when there is one, and in a message box.
void Tell(const std::string& text, UINT icon) {
  WriteErrorLine("ferrox: " + text);
  MessageBoxA(nullptr, text.c_str(), "Ferrox", MB_OK | MB_TASKMODAL | icon);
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

// Start-up and the run. The program's state already holds its start values;
// the panel sets the ones it shows first while it is built.
int Run() {
  // Arguments are checked before any window.
  const ThrottleArguments arguments = ParseThrottleArguments(Arguments());
  if (!arguments.error.empty()) {
    Tell(arguments.error, MB_ICONERROR);
    return 2;
  }
  CoInitialize(nullptr);
  InitialiseCommonControls();
  PhoneServer phones;
  if (arguments.options.port) phones = StartPhoneServer(arguments.options);
  ShowControlPanel(nullptr);
  // The phones' locomotives stop as the server ends.
  phones.transport.reset();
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
