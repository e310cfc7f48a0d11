// Serial backend on the Windows communications API.

#include <windows.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "station/serial/serial_port_win32.h"

namespace ferrox {
namespace {

// Writes are overlapped, so that none waits for the line: a synchronous
// WriteFile on a serial port returns only once the driver has sent every
// byte, which a held line may never let it do. A write that the driver
// queues stays in flight, with its OVERLAPPED record and its bytes, until it
// completes.
class Win32SerialPort final : public SerialPort {
 public:
  // How long a close waits for the writes in flight: a few commands at 2400
  // baud take a few milliseconds.
  static constexpr DWORD kCloseWaitMs = 250;

  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
  // Writes still queued get the time the line needs to send them, within a
  // bound; what a held line keeps after that is dropped. Their records must
  // outlive the cancelled writes.
  ~Win32SerialPort() override {
    const ULONGLONG deadline = GetTickCount64() + kCloseWaitMs;
    for (InFlight& write : inFlight_) {
      const ULONGLONG now = GetTickCount64();
      WaitForSingleObject(write.overlapped.hEvent, now < deadline ? DWORD(deadline - now) : 0);
    }
    if (!inFlight_.empty()) {
      PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
      CancelIoEx(handle_, nullptr);
      for (InFlight& write : inFlight_) {
        DWORD done = 0;
        GetOverlappedResult(handle_, &write.overlapped, &done, TRUE);
        CloseHandle(write.overlapped.hEvent);
      }
    }
    CloseHandle(handle_);
  }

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
    if (!SetupComm(handle_, queues.input, queues.output)) return false;
    outputQueue_ = queues.output;
    return true;
  }

  // Queues the bytes unless the output queue has no room for all of them: a
  // held line fills the queue, and what would not fit is not queued at all.
  // The driver counts what it has yet to send (cbOutQue); the writes still
  // in flight count too, for a driver that only counts the one it works on.
  WriteResult Write(std::span<const uint8_t> bytes) override {
    ForgetCompletedWrites();
    std::size_t queued = 0;
    for (const InFlight& write : inFlight_) queued += write.bytes.size();
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(handle_, &errors, &status)) queued = std::max<std::size_t>(queued, status.cbOutQue);
    if (queued + bytes.size() > outputQueue_) return {WriteResult::kWouldBlock, 0};

    InFlight& write = inFlight_.emplace_back();
    write.bytes.assign(bytes.begin(), bytes.end());
    write.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!write.overlapped.hEvent) {
      inFlight_.pop_back();
      return {WriteResult::kFailed, 0};
    }
    DWORD done = 0;
    if (WriteFile(handle_, write.bytes.data(), DWORD(write.bytes.size()), &done, &write.overlapped)) {
      CloseHandle(write.overlapped.hEvent);
      inFlight_.pop_back();
      return {WriteResult::kTaken, done};
    }
    if (GetLastError() == ERROR_IO_PENDING) return {WriteResult::kTaken, bytes.size()};
    CloseHandle(write.overlapped.hEvent);
    inFlight_.pop_back();
    return {WriteResult::kFailed, 0};
  }

  // Reads only what the driver has already received (cbInQue), so the read
  // completes at once whatever time-outs the port carries; the time-outs
  // stay as the link found them. A read the driver still queues is given a
  // short bound and then cancelled, keeping what it got.
  ReadResult Read(std::span<uint8_t> into) override {
    if (into.empty()) return {ReadResult::kWouldBlock, 0};
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return {ReadResult::kFailed, 0};
    if (status.cbInQue == 0) return {ReadResult::kWouldBlock, 0};
    const DWORD wanted = DWORD(std::min<std::size_t>(into.size(), status.cbInQue));

    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return {ReadResult::kFailed, 0};
    DWORD done = 0;
    bool ok = ReadFile(handle_, into.data(), wanted, &done, &overlapped) != FALSE;
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(overlapped.hEvent, kReadWaitMs) != WAIT_OBJECT_0) CancelIoEx(handle_, &overlapped);
      // After a cancel this waits only for the driver to finish the record.
      ok = GetOverlappedResult(handle_, &overlapped, &done, TRUE) != FALSE ||
           GetLastError() == ERROR_OPERATION_ABORTED;
    }
    CloseHandle(overlapped.hEvent);
    if (!ok) return {ReadResult::kFailed, 0};
    if (done == 0) return {ReadResult::kWouldBlock, 0};
    return {ReadResult::kTaken, std::size_t(done)};
  }

 private:
  // How long a read of bytes already received may take to complete.
  static constexpr DWORD kReadWaitMs = 20;

  struct InFlight {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> bytes;
  };

  void ForgetCompletedWrites() {
    for (auto write = inFlight_.begin(); write != inFlight_.end();) {
      DWORD done = 0;
      if (!GetOverlappedResult(handle_, &write->overlapped, &done, FALSE) &&
          GetLastError() == ERROR_IO_INCOMPLETE) {
        ++write;
        continue;
      }
      CloseHandle(write->overlapped.hEvent);
      write = inFlight_.erase(write);
    }
  }

  HANDLE handle_;
  DCB dcb_{};
  // The output queue's size as last set (the link asks for 4096 bytes).
  std::size_t outputQueue_ = 4096;
  // std::list: a record must not move while its write is in flight.
  std::list<InFlight> inFlight_;
};

}  // namespace

std::unique_ptr<SerialPort> Win32SerialPlatform::Open(const std::string& name) {
  // Share mode 0: a port that another program holds cannot be opened.
  // Overlapped, so that a write never waits for the line.
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32SerialPort>(handle);
}

// Without a window there is no place for either; a debugger shows them.
void Win32SerialPlatform::ShowPortFailure() {
  const std::string text = std::string("ferrox: ") + Tr(kPortFailureCaption) + " " + Tr(kPortFailureText) + "\n";
  OutputDebugStringA(text.c_str());
}

void Win32SerialPlatform::ReportStalledLine(const std::string& name) {
  const std::string text = "ferrox: " + name + " is not taking bytes; commands are dropped until it moves\n";
  OutputDebugStringA(text.c_str());
}

}  // namespace ferrox
