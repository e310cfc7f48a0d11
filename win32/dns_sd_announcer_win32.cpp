#include "win32/dns_sd_announcer_win32.h"

#include <windns.h>

#include <iterator>
#include <string>

#include "language/translate.h"
#include "win32/wide_text.h"

namespace ferrox {
namespace {

using ConstructInstanceProc = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS,
                                                             PIP6_ADDRESS, WORD, WORD, WORD,
                                                             DWORD, PCWSTR*, PCWSTR*);
using RegisterProc = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
using FreeInstanceProc = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);

// DNS_REQUEST_PENDING: the registration goes on in the background.
constexpr DWORD kRequestPending = 9506;

// dnsapi.dll's service functions, or nulls on a Windows without them.
struct DnsSdLibrary {
  ConstructInstanceProc constructInstance = nullptr;
  RegisterProc registerService = nullptr;
  RegisterProc deregisterService = nullptr;
  FreeInstanceProc freeInstance = nullptr;

  bool Complete() const {
    return constructInstance && registerService && deregisterService && freeInstance;
  }
};

template <typename Function>
Function AsFunction(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

const DnsSdLibrary& Library() {
  static const DnsSdLibrary library = [] {
    DnsSdLibrary found;
    // Stays loaded for the process: completions may arrive until its end.
    HMODULE dnsapi = LoadLibraryA("dnsapi.dll");
    if (!dnsapi) return found;
    found.constructInstance =
        AsFunction<ConstructInstanceProc>(GetProcAddress(dnsapi, "DnsServiceConstructInstance"));
    found.registerService = AsFunction<RegisterProc>(GetProcAddress(dnsapi, "DnsServiceRegister"));
    found.deregisterService =
        AsFunction<RegisterProc>(GetProcAddress(dnsapi, "DnsServiceDeRegister"));
    found.freeInstance =
        AsFunction<FreeInstanceProc>(GetProcAddress(dnsapi, "DnsServiceFreeInstance"));
    return found;
  }();
  return library;
}

// Runs on a system thread: frees the copy of the instance it is handed.
VOID WINAPI Completed(DWORD, PVOID, PDNS_SERVICE_INSTANCE instance) {
  if (instance) Library().freeInstance(instance);
}


std::wstring HostName() {
  wchar_t name[256] = {};
  DWORD size = DWORD(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return L"ferrox";
  return name;
}

}  // namespace

struct DnsSdAnnouncer::Registration {
  std::wstring instanceName;
  std::wstring hostName;
  PDNS_SERVICE_INSTANCE instance = nullptr;
  DNS_SERVICE_REGISTER_REQUEST request{};
};

void WriteErrorLine(const std::string& line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (!error || error == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(error, text.data(), DWORD(text.size()), &written, nullptr);
}

DnsSdAnnouncer::~DnsSdAnnouncer() { Withdraw(); }

bool DnsSdAnnouncer::Announce(uint16_t port, const std::string& name) {
  const DnsSdLibrary& library = Library();
  if (!library.Complete()) {
    WriteErrorLine(Tr("ferrox: this Windows has no DNS-SD registration (Windows 10 and later have it): the "
                      "phone server is not announced; phones connect by address."));
    return false;
  }
  Withdraw();
  auto* registration = new Registration;
  registration->instanceName = WideText(name) + WideText(std::string(".") + kServiceType) + L".local";
  registration->hostName = HostName() + L".local";
  registration->instance =
      library.constructInstance(registration->instanceName.c_str(), registration->hostName.c_str(),
                                nullptr, nullptr, port, 0, 0, 0, nullptr, nullptr);
  if (!registration->instance) {
    delete registration;
    WriteErrorLine(Tr("ferrox: the phone server could not be announced; phones connect by address."));
    return false;
  }
  DNS_SERVICE_REGISTER_REQUEST& request = registration->request;
  request.Version = DNS_QUERY_REQUEST_VERSION1;
  request.InterfaceIndex = 0;  // every interface
  request.pServiceInstance = registration->instance;
  request.pRegisterCompletionCallback = Completed;
  request.pQueryContext = nullptr;
  const DWORD status = library.registerService(&request, nullptr);
  if (status != kRequestPending) {
    library.freeInstance(registration->instance);
    delete registration;
    WriteErrorLine(Fill(Tr("ferrox: the phone server could not be announced (DNS-SD status %1); phones connect "
                           "by address."),
                        {std::to_string(status)}));
    return false;
  }
  registration_ = registration;
  return true;
}

void DnsSdAnnouncer::Withdraw() {
  if (!registration_) return;
  // The system may still read the request while the withdrawal completes,
  // so the registration is not freed: it is one small record per run.
  Library().deregisterService(&registration_->request, nullptr);
  registration_ = nullptr;
}

}  // namespace ferrox
