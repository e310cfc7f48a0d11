#include "win32/user_language.h"

#include <windows.h>

#include <string>
#include <vector>

#include "language/translate.h"
#include "resources/resource.h"

namespace ferrox {
namespace {

// "de" for a German language identifier, whatever its region.
std::string LanguageName(LANGID language) {
  char name[16] = {};
  if (!GetLocaleInfoA(MAKELCID(language, SORT_DEFAULT), LOCALE_SISO639LANGNAME, name, int(sizeof name))) return {};
  return name;
}

struct FoundCatalogues {
  std::vector<LANGID> identifiers;
};

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<FoundCatalogues*>(found)->identifiers.push_back(language);
  return TRUE;
}

}  // namespace

void UseUserLanguage() {
  // The display language: what the user chose for Windows' own menus and
  // dialogs (under Wine, LANG or LC_MESSAGES).
  const std::vector<std::string> preferred = {LanguageName(GetUserDefaultUILanguage())};
  FoundCatalogues found;
  HMODULE program = GetModuleHandleA(nullptr);
  EnumResourceLanguagesA(program, MAKEINTRESOURCEA(10) /* RT_RCDATA */, MAKEINTRESOURCEA(IDR_CATALOGUE),
                         AddLanguage, reinterpret_cast<LONG_PTR>(&found));
  std::vector<CatalogueSource> catalogues;
  for (const LANGID language : found.identifiers) {
    HRSRC resource = FindResourceExA(program, MAKEINTRESOURCEA(10), MAKEINTRESOURCEA(IDR_CATALOGUE), language);
    HGLOBAL loaded = resource ? LoadResource(program, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) continue;
    catalogues.push_back({LanguageName(language),
                          {static_cast<const unsigned char*>(bytes), std::size_t(SizeofResource(program, resource))}});
  }
  const std::string chosen = UseLanguage(preferred, catalogues);
  // The resources in the same language as the texts: FindResource and
  // LoadImage take a resource of the thread's display language (Wine's of
  // the thread's locale) before the English one, so the pictures with
  // words and the texts never disagree. English when the texts are.
  LANGID resources = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  for (const LANGID language : found.identifiers)
    if (!chosen.empty() && LanguageName(language) == chosen)
      resources = MAKELANGID(PRIMARYLANGID(language), SUBLANG_DEFAULT);
  SetThreadUILanguage(resources);
  SetThreadLocale(MAKELCID(resources, SORT_DEFAULT));
}

}  // namespace ferrox
