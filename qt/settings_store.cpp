#include "qt/settings_store.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

#include "console/terminal_text.h"

namespace ferrox {
namespace {

// Organisation "Ferrox", application "ferrox": Ferrox/ferrox.conf.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ferrox", "ferrox");
}

std::string ReadText(const QSettings& settings, const char* name) {
  const QVariant value = settings.value(name);
  // A list or any other type is no text of ours (QSettings reads "a, b" as
  // a list).
  if (value.typeId() != QMetaType::QString) return {};
  const QString text = value.toString();
  return text.size() <= qsizetype(kMaxStoredTextLength) ? text.toStdString() : std::string();
}

}  // namespace

StoredSettings ReadStoredSettings() {
  const QSettings settings = UserSettings();
  return {ReadText(settings, kSettingsPortName), ReadText(settings, kSettingsAddressName),
          ReadText(settings, kSettingsProtocolName), ReadText(settings, kSettingsBaudName)};
}

void WriteStoredSettings(const StoredSettings& stored) {
  QSettings settings = UserSettings();
  settings.setValue(kSettingsPortName, QString::fromStdString(stored.port));
  settings.setValue(kSettingsAddressName, QString::fromStdString(stored.address));
  settings.setValue(kSettingsProtocolName, QString::fromStdString(stored.protocol));
  settings.setValue(kSettingsBaudName, QString::fromStdString(stored.baud));
  settings.sync();
  if (settings.status() != QSettings::NoError)
    std::fprintf(stderr, "%s\n",
                 QCoreApplication::translate("ferrox", "ferrox: cannot store the port, address and line settings in %1")
                     .arg(QString::fromStdString(TerminalText(settings.fileName().toStdString())))
                     .toStdString()
                     .c_str());
}

}  // namespace ferrox
