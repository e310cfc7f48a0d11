#pragma once

#include <string>

namespace ferrox {

// Puts the catalogue of the user's language in use for the core's texts:
// the system's preferred languages as Qt reads them (LANGUAGE, then LC_ALL,
// LC_MESSAGES and LANG; no generated locale is needed), among the
// catalogues compiled into the program (:/catalogues/<language>.mo).
// Returns the language, "" for English. Call first, before any text is
// made and before any other thread runs.
std::string UseSystemLanguage();

// Installs the Qt frame's own translations (:/i18n/ferrox_<language>.qm)
// and Qt's for its standard dialogs and buttons where the system has them,
// for the language that UseSystemLanguage chose. Needs the application
// object; nothing while the texts are English.
void InstallQtTranslations();

}  // namespace ferrox
