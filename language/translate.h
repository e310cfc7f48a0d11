#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "language/catalogue.h"

namespace ferrox {

// The program's texts in the user's language. Every text a person reads is
// written in English in the source and passed through Tr where it is shown;
// the catalogue in use (po/<language>.po, compiled) gives its translation,
// and a text it lacks stays English. Which catalogue is in use is chosen
// once, at the start, before any other thread runs (UseLanguage); after
// that the catalogue is only read.

// `english` in the language in use; `english` itself when there is no
// catalogue or it lacks the text. The pointer stays valid for the run.
const char* Tr(const char* english);

// Marks a text for the catalogue where it is data (a table of controls)
// and is translated later, with Tr, where it is shown.
constexpr const char* TrLater(const char* english) { return english; }

// `format` with %1 to %9 replaced by the matching value; a % before
// anything else, or a number with no value, stays as it is. Translations
// may put the values in another order.
std::string Fill(std::string_view format, std::initializer_list<std::string_view> values);

// The language of the user's first preferred language that a catalogue is
// given for ("de" from "de_AT.UTF-8" or "de-DE"), or "" for English: when
// none has one, or English ("en", "C", "POSIX") comes first. `preferred`
// is the system's list, most preferred first (Qt's uiLanguages, or
// Windows' preferred display languages); `available` the catalogues'
// languages.
std::string ChooseLanguage(std::span<const std::string> preferred,
                           std::span<const std::string> available);

// Chooses the language as ChooseLanguage does among `catalogues` and puts
// its catalogue in use; returns the language, or "" when the texts stay
// English (also when the chosen catalogue is refused as corrupt). Call once,
// at the start.
std::string UseLanguage(std::span<const std::string> preferred,
                        std::span<const CatalogueSource> catalogues);

// The catalogue in use, and its language; null and "" while the texts are
// English.
const Catalogue* CatalogueInUse();
const std::string& LanguageInUse();

}  // namespace ferrox
