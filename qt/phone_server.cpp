#include "qt/phone_server.h"

namespace ferrox {

PhoneServer::PhoneServer(Railway& railway, std::function<void(const std::string&)> log)
    : core_(railway, {{}, std::move(log)}) {}

bool PhoneServer::Start(const CommandLine& commandLine, std::string& error) {
  const QHostAddress address = commandLine.listen.empty()
                                   ? QHostAddress(QHostAddress::Any)
                                   : QHostAddress(QString::fromStdString(commandLine.listen));
  if (commandLine.announce) announcer_ = MakeSystemAnnouncer();
  transport_ = std::make_unique<ThrottleTransport>(core_, announcer_.get());
  transport_->SetDelivered(delivered_);
  return transport_->Listen(address, commandLine.throttlePort, error);
}

}  // namespace ferrox
