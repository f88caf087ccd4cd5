// Zelmora - network traffic monitor. The program's texts in one language: English as the
// sources hold them, or German from the catalog compiled into the program. Needs no Qt
// application object, so that the command line's answers speak the user's language too.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

enum class TLanguage { English, German };

// The locale variables that choose the language; nullopt where a variable is unset.
struct TLocaleVariables {
  std::optional<std::string> LcAll;
  std::optional<std::string> LcMessages;
  std::optional<std::string> Lang;
  std::optional<std::string> Language;  // gettext's list of languages, colon-separated

  [[nodiscard]] static TLocaleVariables OfThisProcess();
};

// The language as gettext chooses a program's messages: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty names the locale; none, "C" or "POSIX" (with or without a
// codeset, as "C.UTF-8") is English whatever LANGUAGE says. Otherwise the first entry of
// LANGUAGE that names a language the program has decides, else the locale's own language;
// a language the program lacks is English.
[[nodiscard]] TLanguage ChooseLanguage(const TLocaleVariables& variables);

// Every later text in language; English until it is set. German loads the compiled catalog.
void SetLanguage(TLanguage language);
[[nodiscard]] TLanguage CurrentLanguage() noexcept;

// source, an English ASCII text of the sources, in the current language: in Windows-1252,
// as the windows take their texts. context groups the texts as the catalog does (the window
// or part of the program they belong to); a text the catalog lacks stays English.
[[nodiscard]] std::string Tr(const char* context, const char* source);
// The same in UTF-8: texts that leave the program (the terminal, desktop notifications).
[[nodiscard]] std::string TrUtf8(const char* context, const char* source);

// Marks source as a text of the catalog where it is stored in a table: Tr translates it
// where it is shown.
[[nodiscard]] constexpr const char* TrNoop(const char* /*context*/, const char* source) noexcept {
  return source;
}

// text with %1 to %9 replaced by the arguments, in one pass (an argument's own "%1" stays);
// a number without an argument, and any other "%", stay as they are. The catalog's texts
// place their numbers and names this way, in the order their language needs.
[[nodiscard]] std::string Substitute(std::string_view text,
                                     std::initializer_list<std::string_view> arguments);

}  // namespace zelmora
