#include "tests/e2e/harness/phone_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ferrox::e2e {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

PhoneClient::PhoneClient(uint16_t port, std::string name, Millis timeout) : name_(std::move(name)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (std::chrono::steady_clock::now() >= end)
      throw std::runtime_error("cannot connect to 127.0.0.1 port " + std::to_string(port));
    std::this_thread::sleep_for(50ms);
  }
}

PhoneClient::~PhoneClient() { Drop(); }

void PhoneClient::Send(const std::string& line) {
  transcript_.push_back("> " + line);
  Raw(line + "\n");
}

void PhoneClient::Raw(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += std::size_t(n);
  }
}

bool PhoneClient::ReadSome(Millis timeout) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, int(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(buffer, std::size_t(n));
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending_.erase(0, end + 1);
    transcript_.push_back("< " + line);
    lines_.push_back(std::move(line));
  }
  return true;
}

std::vector<std::string> PhoneClient::TakeLines() { return std::exchange(lines_, {}); }

std::vector<std::string> PhoneClient::Await(const std::string& line, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = std::find(lines_.begin(), lines_.end(), line);
    if (found != lines_.end()) {
      std::vector<std::string> upTo(lines_.begin(), found + 1);
      lines_.erase(lines_.begin(), found + 1);
      return upTo;
    }
    const auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    if (left <= 0ms || closed_) return {};
    ReadSome(std::min<Millis>(left, 100ms));
  }
}

std::vector<std::string> PhoneClient::Drain(Millis quiet) {
  while (ReadSome(quiet)) {
  }
  return TakeLines();
}

bool PhoneClient::AwaitClosed(Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < end) ReadSome(100ms);
  return closed_;
}

void PhoneClient::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace ferrox::e2e
