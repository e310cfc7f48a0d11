#pragma once

namespace ferrox {

// Puts the catalogue of the user's Windows display language in use for the
// core's texts: the catalogues are the program's IDR_CATALOGUE resources,
// one under each language's LANGUAGE, and the core chooses among them for
// the user's preferred display languages. The thread's display language
// becomes the chosen one, so that Windows loads the program's other
// resources in it too. Call first, before any text is made. English when
// none fits.
void UseUserLanguage();

}  // namespace ferrox
