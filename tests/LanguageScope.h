// Zelmora - network traffic monitor. The language of the program's texts for one test: the
// tests never take it from the machine's locale, so they read the same everywhere.
#pragma once

#include "platform/Language.h"

namespace zelmora::test {

// Sets the language for its lifetime, then English again (the language every test starts in).
class TLanguageScope {
 public:
  explicit TLanguageScope(TLanguage language) { SetLanguage(language); }
  ~TLanguageScope() { SetLanguage(TLanguage::English); }
  TLanguageScope(const TLanguageScope&) = delete;
  TLanguageScope& operator=(const TLanguageScope&) = delete;
};

}  // namespace zelmora::test
