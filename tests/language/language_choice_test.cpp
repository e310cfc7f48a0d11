// Which catalogue the system's preferred languages choose.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/translate.h"

namespace ferrox {
namespace {

struct ChoiceCase {
  std::vector<std::string> preferred;
  std::string chosen;
};

TEST(ChooseLanguage, TheFirstPreferredLanguageWithACatalogueUnlessEnglishComesFirst) {
  const std::vector<std::string> available = {"de", "fr"};
  const ChoiceCase cases[] = {
      // Qt's uiLanguages for LANG=de_DE.UTF-8, and Windows' names.
      {{"de-DE", "de"}, "de"},
      {{"de_DE.UTF-8"}, "de"},
      {{"de_AT@euro"}, "de"},
      {{"DE-ch"}, "de"},
      // LANGUAGE=fr:de and the like: the first one there is.
      {{"it-IT", "fr-FR", "de-DE"}, "fr"},
      {{"nl", "de"}, "de"},
      // English first, or the C locale: the program's own texts.
      {{"en-US", "de-DE"}, ""},
      {{"en_GB.UTF-8"}, ""},
      {{"C"}, ""},
      {{"C.UTF-8", "de"}, ""},
      {{"POSIX"}, ""},
      // Nothing, nothing usable, or no catalogue for it.
      {{}, ""},
      {{"", "*", "de1"}, ""},
      {{"it-IT"}, ""},
      // A prefix of a language is not that language.
      {{"d"}, ""},
      {{"deu"}, ""},
  };
  for (const ChoiceCase& c : cases) {
    std::string list;
    for (const std::string& p : c.preferred) list += "'" + p + "' ";
    EXPECT_EQ(ChooseLanguage(c.preferred, available), c.chosen) << list;
  }
  EXPECT_EQ(ChooseLanguage(std::vector<std::string>{"de-DE"}, {}), "");
}

}  // namespace
}  // namespace ferrox
