// Zelmora - network traffic monitor. Tests of the language choice, of the placeholders in the
// catalog's texts, and of the German catalog itself: every text of the sources in both
// languages, as the compiled catalog gives it.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LanguageScope.h"
#include "platform/Language.h"
#include "platform/Text.h"

namespace zelmora {
namespace {

using test::TLanguageScope;

const char* Name(TLanguage language) {
  return language == TLanguage::German ? "German" : "English";
}

TEST(LanguageTest, ChoosesAsGettextDoes) {
  using enum TLanguage;
  struct TCase {
    const char* What;
    TLocaleVariables Variables;  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
    TLanguage Expected;
  };
  const std::nullopt_t unset = std::nullopt;
  const TCase cases[] = {
      {"nothing set", {unset, unset, unset, unset}, English},
      {"LANG German", {unset, unset, "de_DE.UTF-8", unset}, German},
      {"LANG Austrian, no codeset", {unset, unset, "de_AT", unset}, German},
      {"LANG with a modifier", {unset, unset, "de_DE@euro", unset}, German},
      {"LANG a bare language", {unset, unset, "de", unset}, German},
      {"LANG English", {unset, unset, "en_US.UTF-8", unset}, English},
      {"LANG a language without a catalog", {unset, unset, "fr_FR.UTF-8", unset}, English},
      {"LANG Danish, not German", {unset, unset, "da_DK.UTF-8", unset}, English},
      {"LANG the C locale", {unset, unset, "C", unset}, English},
      {"LANG C.UTF-8", {unset, unset, "C.UTF-8", unset}, English},
      {"LANG POSIX", {unset, unset, "POSIX", unset}, English},
      // The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
      {"LC_ALL before LANG", {"en_GB.UTF-8", unset, "de_DE.UTF-8", unset}, English},
      {"LC_ALL before LC_MESSAGES", {"de_DE.UTF-8", "en_US.UTF-8", unset, unset}, German},
      {"LC_MESSAGES before LANG", {unset, "de_CH.UTF-8", "en_US.UTF-8", unset}, German},
      {"an empty LC_ALL counts as unset", {"", unset, "de_DE.UTF-8", unset}, German},
      {"an empty LC_MESSAGES too", {"", "", "de_DE.UTF-8", unset}, German},
      {"LC_ALL=C over a German LANG", {"C", unset, "de_DE.UTF-8", unset}, English},
      // LANGUAGE: its first entry of a language the program has decides.
      {"LANGUAGE over LANG", {unset, unset, "en_US.UTF-8", "de"}, German},
      {"LANGUAGE's first known entry", {unset, unset, "de_DE.UTF-8", "fr:en_GB:de"}, English},
      {"LANGUAGE's German after unknown ones",
       {unset, unset, "en_US.UTF-8", "fr:it:de_AT"},
       German},
      {"LANGUAGE without a known entry", {unset, unset, "de_DE.UTF-8", "fr:it"}, German},
      {"an empty LANGUAGE", {unset, unset, "de_DE.UTF-8", ""}, German},
      {"empty entries of LANGUAGE", {unset, unset, "en_US.UTF-8", "::de"}, German},
      // ... but not over the C locale, nor without a locale at all.
      {"LANGUAGE under LANG=C", {unset, unset, "C", "de"}, English},
      {"LANGUAGE under C.UTF-8", {"C.UTF-8", unset, unset, "de_DE"}, English},
      {"LANGUAGE alone", {unset, unset, unset, "de"}, English},
      {"LANGUAGE and a locale without a catalog", {unset, unset, "fr_FR.UTF-8", "de:fr"}, German},
  };
  for (const TCase& c : cases) {
    EXPECT_STREQ(Name(ChooseLanguage(c.Variables)), Name(c.Expected)) << c.What;
  }
}

TEST(LanguageTest, SubstitutePlacesEachArgumentOnce) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Arguments;
    std::string Expected;
  };
  const TCase cases[] = {
      {"Written: %1", {"/tmp/a"}, "Written: /tmp/a"},
      {"%2 of %1", {"one", "two"}, "two of one"},
      {"%1 and %1", {"x"}, "x and x"},
      // An argument's own placeholders stay as they are: a file may be called "%2".
      {"%1: %2", {"%2", "b"}, "%2: b"},
      // A per cent sign that is no placeholder, and a number without an argument, stay.
      {"%1 % of %2 GB", {"63", "50"}, "63 % of 50 GB"},
      {"%1 %3", {"a"}, "a %3"},
      {"100%", {}, "100%"},
      {"%0 %1", {"a"}, "%0 a"},
      {"%", {"a"}, "%"},
      // Windows-1252 bytes pass unchanged.
      {"Verbrauch %1", {"\xE4th0"}, "Verbrauch \xE4th0"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string_view> views(c.Arguments.begin(), c.Arguments.end());
    std::string result;
    switch (views.size()) {
      case 0:
        result = Substitute(c.Text, {});
        break;
      case 1:
        result = Substitute(c.Text, {views[0]});
        break;
      default:
        result = Substitute(c.Text, {views[0], views[1]});
        break;
    }
    EXPECT_EQ(result, c.Expected) << c.Text;
  }
}

// One text of the catalog, as translations/zelmora_de.ts holds it.
struct TMessage {
  QString Context;
  QString Source;
  QString Translation;
  QString Type;  // "unfinished", "vanished", "obsolete", or empty for a finished translation
};

std::vector<TMessage> ReadCatalog() {
  QFile file(QStringLiteral(ZELMORA_CATALOG));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<TMessage> messages;
  QXmlStreamReader xml(&file);
  QString context;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      messages.push_back({context, xml.readElementText(), {}, {}});
    } else if (xml.name() == QLatin1String("translation") && !messages.empty()) {
      messages.back().Type = xml.attributes().value(QLatin1String("type")).toString();
      messages.back().Translation = xml.readElementText();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

// The placeholders of text, each once, in order: "%1 %2" for "%2 of %1 (%1)".
std::string Placeholders(const QString& text) {
  std::set<std::string> found;
  static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
  for (const auto& match : placeholder.globalMatch(text)) {
    found.insert(match.captured().toStdString());
  }
  std::string list;
  for (const std::string& one : found) list += (list.empty() ? "" : " ") + one;
  return list;
}

bool WithinWindows1252(const QString& text) { return FromAnsi(ToAnsi(text)) == text; }

// The longest line of text, in characters.
qsizetype LongestLine(const QString& text) {
  qsizetype longest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    longest = std::max(longest, line.size());
  return longest;
}

// Every text of the sources has its English and its German form: English, in ASCII, as the
// sources hold it; German as the catalog holds it, finished, with the same placeholders, in
// Windows-1252 (the windows' code page), and given back so by the compiled catalog. The
// terminal's texts keep within 80 columns in both languages.
TEST(LanguageTest, EveryTextHasItsEnglishAndItsGermanForm) {
  const std::vector<TMessage> messages = ReadCatalog();
  ASSERT_GE(messages.size(), 100u) << "the catalog " ZELMORA_CATALOG " is missing or cut short";
  for (const TMessage& m : messages) {
    const std::string context = m.Context.toStdString();
    const std::string source = m.Source.toStdString();
    SCOPED_TRACE(context + ": " + source);
    EXPECT_TRUE(m.Type.isEmpty()) << "translation " << m.Type.toStdString();
    EXPECT_FALSE(m.Translation.isEmpty());
    EXPECT_TRUE(std::all_of(source.begin(), source.end(), [](char c) {
      return c == '\n' || (c >= ' ' && c <= '~');
    })) << "the source is no printable ASCII";
    EXPECT_TRUE(WithinWindows1252(m.Translation)) << m.Translation.toStdString();
    EXPECT_EQ(Placeholders(m.Translation), Placeholders(m.Source)) << m.Translation.toStdString();
    if (m.Context == QLatin1String("CommandLine")) {
      EXPECT_LE(LongestLine(m.Source), 80);
      EXPECT_LE(LongestLine(m.Translation), 80) << m.Translation.toStdString();
    }
    {
      const TLanguageScope german(TLanguage::German);
      EXPECT_EQ(Tr(context.c_str(), source.c_str()), ToAnsi(m.Translation));
      EXPECT_EQ(TrUtf8(context.c_str(), source.c_str()), m.Translation.toStdString());
    }
    EXPECT_EQ(Tr(context.c_str(), source.c_str()), source);
    EXPECT_EQ(TrUtf8(context.c_str(), source.c_str()), source);
  }
}

// The texts that German users have always seen stay exactly as they were, byte for byte in
// Windows-1252; English users see them in English.
TEST(LanguageTest, TheWindowsEarlierGermanTextsStayAsTheyWere) {
  struct TCase {
    const char* Context;
    const char* Source;
    const char* German;
  };
  const TCase cases[] = {
      {"MonitorWindow", "Line", "Linie"},
      {"MonitorWindow", "3D", "3D"},
      {"MonitorWindow", "Bars", "Balken"},
      {"MonitorWindow", "Usage", "Verbrauch"},
      {"MonitorWindow", "No network selected", "Kein Netzwerk ausgew\xE4hlt"},
      {"MonitorWindow", "Traffic out  ", "Traffic out  "},
      {"MonitorWindow", "Traffic in  ", "Traffic in  "},
      {"UsageWindow", "Usage", "Verbrauch"},
      {"UsageWindow", "Allowance...", "Kontingent\x85"},
      {"AllowanceDialog", "Allowance", "Kontingent"},
      {"Files", "Cannot write to %1", "In %1 kann nicht geschrieben werden"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Tr(c.Context, c.Source), c.Source);
    const TLanguageScope german(TLanguage::German);
    EXPECT_EQ(Tr(c.Context, c.Source), c.German) << c.Source;
  }
}

TEST(LanguageTest, AUtf8TextIsTheWindowsTextInAnotherEncoding) {
  const TLanguageScope german(TLanguage::German);
  EXPECT_EQ(TrUtf8("MonitorWindow", "No network selected"), "Kein Netzwerk ausgew\xC3\xA4hlt");
  EXPECT_EQ(Tr("MonitorWindow", "No network selected"), "Kein Netzwerk ausgew\xE4hlt");
  // A text the catalog lacks stays as the sources have it.
  EXPECT_EQ(Tr("MonitorWindow", "No such text"), "No such text");
  EXPECT_EQ(CurrentLanguage(), TLanguage::German);
}

}  // namespace
}  // namespace zelmora
