#include "qt/user_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <utility>
#include <vector>

#include "language/translate.h"

namespace ferrox {

std::string UseSystemLanguage() {
  std::vector<std::string> preferred;
  for (const QString& language : QLocale::system().uiLanguages()) preferred.push_back(language.toStdString());
  // The catalogues are few and small: each is read whole, and the chosen
  // one copied by the core.
  std::vector<std::pair<std::string, QByteArray>> files;
  const QDir folder(QStringLiteral(":/catalogues"));
  for (const QString& name : folder.entryList({QStringLiteral("*.mo")}, QDir::Files)) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(Catalogue::kMaxBytes)) continue;
    files.emplace_back(name.chopped(3).toStdString(), file.readAll());
  }
  std::vector<CatalogueSource> catalogues;
  for (const auto& [language, bytes] : files)
    catalogues.push_back({language, {reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     std::size_t(bytes.size())}});
  return UseLanguage(preferred, catalogues);
}

void InstallQtTranslations() {
  const std::string& language = LanguageInUse();
  if (language.empty()) return;
  const QString name = QString::fromStdString(language);
  // Owned by the application, which keeps them for the run.
  auto* own = new QTranslator(QCoreApplication::instance());
  if (own->load(QStringLiteral(":/i18n/ferrox_") + name)) QCoreApplication::installTranslator(own);
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QStringLiteral("qtbase_") + name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
}

}  // namespace ferrox
