// Zelmora - network traffic monitor. The program's texts in one language.
#include "platform/Language.h"

#include <QString>
#include <QTranslator>
#include <cstdlib>
#include <memory>

#include "platform/Text.h"

namespace zelmora {

namespace {

// Where qt_add_translations puts the compiled catalog among the program's resources.
constexpr const char* kGermanCatalog = ":/translations/zelmora_de.qm";

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The language of a locale or LANGUAGE entry: "de" of "de_AT.UTF-8@euro".
std::string_view LanguagePart(std::string_view entry) {
  return entry.substr(0, entry.find_first_of("_.@"));
}

std::optional<TLanguage> KnownLanguage(std::string_view entry) {
  const std::string_view language = LanguagePart(entry);
  if (language == "de") return TLanguage::German;
  if (language == "en") return TLanguage::English;
  return std::nullopt;
}

struct TCatalog {
  TLanguage Language = TLanguage::English;
  std::unique_ptr<QTranslator> German;  // loaded with the language, kept for the process
};

TCatalog& Catalog() {
  static TCatalog catalog;
  return catalog;
}

QString Translated(const char* context, const char* source) {
  const TCatalog& catalog = Catalog();
  if (catalog.Language == TLanguage::German && catalog.German != nullptr) {
    QString text = catalog.German->translate(context, source);
    if (!text.isEmpty()) return text;
  }
  return QString::fromLatin1(source);
}

}  // namespace

TLocaleVariables TLocaleVariables::OfThisProcess() {
  return {Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG"), Variable("LANGUAGE")};
}

TLanguage ChooseLanguage(const TLocaleVariables& variables) {
  std::string_view locale;
  for (const auto* variable : {&variables.LcAll, &variables.LcMessages, &variables.Lang}) {
    if (variable->has_value() && !(*variable)->empty()) {
      locale = **variable;
      break;
    }
  }
  const std::string_view language = LanguagePart(locale);
  if (language.empty() || language == "C" || language == "POSIX") return TLanguage::English;
  // A view of the variable itself: value_or would give a copy that dies with the statement.
  std::string_view list = variables.Language ? std::string_view(*variables.Language) : "";
  while (!list.empty()) {
    const std::size_t end = list.find(':');
    if (const auto known = KnownLanguage(list.substr(0, end))) return *known;
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
  }
  return KnownLanguage(locale).value_or(TLanguage::English);
}

void SetLanguage(TLanguage language) {
  TCatalog& catalog = Catalog();
  if (language == TLanguage::German && catalog.German == nullptr) {
    auto german = std::make_unique<QTranslator>();
    // A catalog that does not load (never in a built program) leaves every text English.
    if (german->load(QString::fromLatin1(kGermanCatalog))) catalog.German = std::move(german);
  }
  catalog.Language = language;
}

TLanguage CurrentLanguage() noexcept { return Catalog().Language; }

std::string Tr(const char* context, const char* source) {
  return ToAnsi(Translated(context, source));
}

std::string TrUtf8(const char* context, const char* source) {
  return Translated(context, source).toStdString();
}

std::string Substitute(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const auto number = static_cast<std::size_t>(next - '0');
    if (text[i] == '%' && next >= '1' && next <= '9' && number <= arguments.size()) {
      result += arguments.begin()[number - 1];
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace zelmora
