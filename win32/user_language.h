#pragma once

namespace ferrox {

// Puts the catalogue of the user's Windows display language in use for the
// core's texts: the catalogues are the program's IDR_CATALOGUE resources,
// one under each language's LANGUAGE, and the core chooses among them for
// the user's preferred display languages. Call first, before any text is
// made. English when none fits.
void UseUserLanguage();

}  // namespace ferrox
