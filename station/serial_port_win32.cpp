// Serial backend on the Windows communications API.

#include <windows.h>

#include "station/serial_port.h"

namespace ferrox {
namespace {

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
  ~Win32SerialPort() override { CloseHandle(handle_); }

  bool ReadLine(LineSettings& line) override {
    dcb_ = DCB{};
    dcb_.DCBlength = sizeof dcb_;
    if (!GetCommState(handle_, &dcb_)) return false;
    line.baudRate = dcb_.BaudRate;
    line.byteSize = dcb_.ByteSize;
    line.parity = dcb_.Parity;
    line.parityCheck = dcb_.fParity != 0;
    line.stopBits = dcb_.StopBits;
    return true;
  }

  // Writes the whole DCB of the last read, with the link's fields changed.
  bool WriteLine(const LineSettings& line) override {
    dcb_.BaudRate = line.baudRate;
    dcb_.ByteSize = line.byteSize;
    dcb_.Parity = line.parity;
    dcb_.fParity = line.parityCheck ? TRUE : FALSE;
    dcb_.StopBits = line.stopBits;
    return SetCommState(handle_, &dcb_) != FALSE;
  }

  bool ReadQueues(QueueSizes& queues) override {
    COMMPROP properties{};
    if (!GetCommProperties(handle_, &properties)) return false;
    queues.input = properties.dwCurrentRxQueue;
    queues.output = properties.dwCurrentTxQueue;
    return true;
  }

  bool SetQueues(const QueueSizes& queues) override {
    return SetupComm(handle_, queues.input, queues.output) != FALSE;
  }

  bool Write(std::span<const uint8_t> bytes, std::size_t& written) override {
    DWORD done = 0;
    const BOOL ok = WriteFile(handle_, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    written = done;
    return ok != FALSE;
  }

 private:
  HANDLE handle_;
  DCB dcb_{};
};

class Win32SerialPlatform final : public SerialPlatform {
 public:
  std::unique_ptr<SerialPort> Open(const std::string& name) override {
    // Share mode 0: a port that another program holds cannot be opened.
    // No FILE_FLAG_OVERLAPPED: every write on the handle is synchronous.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32SerialPort>(handle);
  }

  void ShowPortFailure() override {
    MessageBoxA(nullptr, kPortFailureText, kPortFailureCaption,
                MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  }
};

}  // namespace

std::unique_ptr<SerialPlatform> MakeNativeSerialPlatform() {
  return std::make_unique<Win32SerialPlatform>();
}

}  // namespace ferrox
