#include "qt/web_server.h"

#include <QStandardPaths>

#include <cstdlib>

#include "language/translate.h"
#include "web/access_code.h"

namespace ferrox {

std::filesystem::path AccessCodePath() {
  // A service has no home folder: its unit names the file.
  if (const char* named = std::getenv("FERROX_WEB_CODE_FILE"); named && *named) return std::filesystem::path(named);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
  return std::filesystem::path(folder.toStdString()) / "Ferrox" / "web-access-code";
}

std::string AccessSummary(bool codeRequired) {
  return codeRequired ? Tr("pages only watch until they give the access code")
                      : Tr("no access code: every page may drive");
}

WebServer::WebServer(Railway& railway, std::function<void(const std::string&)> log)
    : log_(log), core_(railway, {{}, std::move(log)}) {}

bool WebServer::ReloadAccessCode(std::string& error) {
  web::AccessCodeFile file = web::ReadAccessCodeFile(AccessCodePath());
  if (!file.error.empty()) {
    error = file.error;
    return false;
  }
  core_.SetAccessCode(std::move(file.code));
  return true;
}

bool WebServer::Start(const CommandLine& commandLine, std::string& error) {
  if (!ReloadAccessCode(error)) return false;
  listen_ = commandLine.listen;
  const QHostAddress address = listen_.empty() ? QHostAddress(QHostAddress::Any)
                                               : QHostAddress(QString::fromStdString(listen_));
  transport_ = std::make_unique<WebTransport>(core_, WebTransport::CompiledPage(), log_);
  transport_->SetDelivered(delivered_);
  if (transport_->Listen(address, commandLine.webPort, error)) return true;
  transport_.reset();
  return false;
}

std::vector<std::string> WebServer::Addresses() const {
  return web::PageAddresses(listen_, InterfaceAddresses(), Port());
}

}  // namespace ferrox
