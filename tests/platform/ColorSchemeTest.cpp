// Zelmora - network traffic monitor. Tests of GNOME's dark preference: what the desktop
// portal's colour scheme makes of the program's look at start and later, over a private bus
// with a stand-in portal, and that a palette of the platform theme's own is left alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "PrivateBus.h"
#include "StallingBus.h"
#include "platform/desktop/ColorScheme.h"

namespace zelmora {
namespace {

using test::ServeEventsUntil;
using test::TPrivateBus;

// A bound for the bus daemon's first answer, not a measurement.
constexpr std::chrono::milliseconds kAnswerBound{5000};

const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";

// The desktop portal's settings on a connection of its own: answers Read of the colour scheme
// with a number wrapped in two variants, as xdg-desktop-portal does, or holds the call
// unanswered until Answer; tells of a change with SettingChanged, the number in one variant.
class TStandInPortal final : public QDBusVirtualObject {
 public:
  // scheme: the answer to Read; none: the call is held.
  TStandInPortal(const std::string& busAddress, std::optional<unsigned> scheme)
      : FName(QStringLiteral("zelmora-test-portal-%1").arg(++FMade)),
        FConnection(QDBusConnection::connectToBus(QString::fromStdString(busAddress), FName)),
        FScheme(scheme) {
    Registered = FConnection.registerVirtualObject(QString::fromLatin1(kPath), this) &&
                 FConnection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }
  TStandInPortal(const TStandInPortal&) = delete;
  TStandInPortal& operator=(const TStandInPortal&) = delete;
  ~TStandInPortal() override {
    FConnection.unregisterObject(QString::fromLatin1(kPath));
    QDBusConnection::disconnectFromBus(FName);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("Read")) return false;
    Reads.push_back(message.arguments().value(0).toString().toStdString() + " " +
                    message.arguments().value(1).toString().toStdString());
    if (FScheme) {
      connection.send(Reply(message, *FScheme));
    } else {
      FHeld.push_back(message);
    }
    return true;
  }
  [[nodiscard]] QString introspect(const QString& /*path*/) const override { return {}; }

  // Answers the calls held so far.
  void Answer(unsigned scheme) {
    for (const QDBusMessage& message : FHeld) FConnection.send(Reply(message, scheme));
    FHeld.clear();
  }

  void Change(const QString& settingNamespace, const QString& key, unsigned scheme) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                   QStringLiteral("SettingChanged"));
    signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(scheme));
    FConnection.send(signal);
  }

  bool Registered = false;
  std::vector<std::string> Reads;  // "namespace key" of each Read

 private:
  static QDBusMessage Reply(const QDBusMessage& message, unsigned scheme) {
    const QVariant inner = QVariant::fromValue(QDBusVariant(scheme));
    return message.createReply(QVariant::fromValue(QDBusVariant(inner)));
  }

  static inline int FMade = 0;
  QString FName;
  QDBusConnection FConnection;
  std::optional<unsigned> FScheme;
  std::vector<QDBusMessage> FHeld;
};

// The dark palette's window colour, and the light one's.
QColor Window() { return QApplication::palette().color(QPalette::Window); }
bool Dark() { return Window().lightness() < 128; }

// Each test starts from Qt's own light palette, as on a desktop whose theme gives none, and
// leaves it so.
class ColorSchemeTest : public testing::Test {
 protected:
  ColorSchemeTest() {
    QApplication::setPalette(FFusion->standardPalette());
    EXPECT_FALSE(Bus.Address().empty()) << "no dbus-daemon";
  }
  ~ColorSchemeTest() override {
    SetDarkScheme(false);
    QApplication::setPalette(FFusion->standardPalette());
  }

  TPrivateBus Bus;

 private:
  std::unique_ptr<QStyle> FFusion{QStyleFactory::create(QStringLiteral("Fusion"))};
};

TEST_F(ColorSchemeTest, TheStartTakesThePortalsAnswer) {
  struct TCase {
    const char* what;
    bool portal;
    std::optional<unsigned> answer;  // none: the portal never answers
    std::optional<std::uint32_t> preference;
    bool dark;
  } const cases[] = {
      {"no preference", true, 0u, 0u, false},
      {"prefer dark", true, 1u, 1u, true},
      {"prefer light", true, 2u, 2u, false},
      {"no portal on the bus", false, std::nullopt, std::nullopt, false},
      {"a portal that never answers", true, std::nullopt, std::nullopt, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<TStandInPortal> portal;
    if (c.portal) portal.emplace(Bus.Address(), c.answer);
    ASSERT_TRUE(!portal || portal->Registered);
    TDesktopColorScheme scheme(Bus.Address(), "", kAnswerBound);
    // A portal that never answers lets the start go on after the program's wait, with the look
    // as it was; the others are waited for as long as it takes (Start returns at the answer).
    scheme.Start(c.portal && !c.answer ? kColorSchemeWait : kAnswerBound);
    EXPECT_TRUE(scheme.Follows());
    EXPECT_EQ(scheme.Preference(), c.preference);
    EXPECT_EQ(Dark(), c.dark) << Window().name().toStdString();
    if (portal) {
      EXPECT_EQ(portal->Reads, std::vector<std::string>{"org.freedesktop.appearance color-scheme"});
    }
    SetDarkScheme(false);
  }
}

TEST_F(ColorSchemeTest, AnAnswerAfterTheStartIsTakenWhenItComes) {
  TStandInPortal portal(Bus.Address(), std::nullopt);
  TDesktopColorScheme scheme(Bus.Address(), "", kAnswerBound);
  scheme.Start();
  ASSERT_FALSE(Dark());
  ASSERT_TRUE(ServeEventsUntil([&] { return portal.Reads.size() == 1; }));
  portal.Answer(1);
  EXPECT_TRUE(ServeEventsUntil([&] { return scheme.Preference() == 1u; }));
  EXPECT_TRUE(Dark());
}

// The setting changed before the answer to the start's question came: the answer is the older
// news.
TEST_F(ColorSchemeTest, AChangeBeforeTheAnswerOutdatesIt) {
  TStandInPortal portal(Bus.Address(), std::nullopt);
  TDesktopColorScheme scheme(Bus.Address(), "", kAnswerBound);
  scheme.Start();
  ASSERT_TRUE(ServeEventsUntil([&] { return portal.Reads.size() == 1; }));
  portal.Change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
  portal.Answer(0);
  // Another setting's change after the answer: once it is heard, so was the answer, which
  // came over the same connection before it.
  portal.Change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 0);
  ASSERT_TRUE(ServeEventsUntil([&] { return scheme.SettingChanges() == 2; }));
  EXPECT_EQ(scheme.Preference(), 1u);
  EXPECT_TRUE(Dark());
}

// GNOME's setting changes while the program runs: dark, back to no preference, and dark again;
// another setting, or this one in another namespace, changes nothing.
TEST_F(ColorSchemeTest, TheLookFollowsEveryChangeOfTheSetting) {
  TStandInPortal portal(Bus.Address(), 0u);
  TDesktopColorScheme scheme(Bus.Address(), "", kAnswerBound);
  scheme.Start(kAnswerBound);
  const QColor light = Window();
  ASSERT_FALSE(Dark());
  struct TChange {
    const char* settingNamespace;
    const char* key;
    unsigned value;
    std::uint32_t preference;
    bool dark;
  } const changes[] = {
      {"org.freedesktop.appearance", "color-scheme", 1, 1, true},
      {"org.freedesktop.appearance", "accent-color", 0, 1, true},
      {"org.gnome.desktop.interface", "color-scheme", 0, 1, true},
      {"org.freedesktop.appearance", "color-scheme", 0, 0, false},
      {"org.freedesktop.appearance", "color-scheme", 1, 1, true},
      {"org.freedesktop.appearance", "color-scheme", 2, 2, false},
  };
  int sent = 0;
  for (const TChange& c : changes) {
    SCOPED_TRACE(std::string(c.settingNamespace) + " " + c.key + " " + std::to_string(c.value));
    portal.Change(QString::fromLatin1(c.settingNamespace), QString::fromLatin1(c.key), c.value);
    ++sent;
    ASSERT_TRUE(ServeEventsUntil([&] { return scheme.SettingChanges() == sent; }));
    EXPECT_EQ(scheme.Preference(), c.preference);
    EXPECT_EQ(Dark(), c.dark) << Window().name().toStdString();
  }
  EXPECT_EQ(Window(), light) << "the light look is the one the program started with";
}

// KDE's platform theme (or qt6ct) gives a palette of its own, dark or light, with the
// desktop's preference in it: the portal is not even asked.
TEST_F(ColorSchemeTest, AThemesOwnPaletteIsLeftAsItIs) {
  TStandInPortal portal(Bus.Address(), 1u);
  for (const QColor window : {QColor(49, 54, 59), QColor(239, 240, 241)}) {
    QPalette theme(window, window);
    QApplication::setPalette(theme);
    TDesktopColorScheme scheme(Bus.Address(), "", kAnswerBound);
    scheme.Start();
    EXPECT_FALSE(scheme.Follows());
    EXPECT_EQ(Window(), window);
  }
  EXPECT_TRUE(portal.Reads.empty());
}

// A bus that stalls, at whichever step: the start goes on after its wait, with the look as it
// was, and the end does not wait for the bus. The program follows the colour scheme from
// before its first window until its end, and gives up the single-instance marker only after.
TEST_F(ColorSchemeTest, NeitherTheStartNorTheEndWaitsForABusThatStalls) {
  using TStall = test::TStallingBus::TStall;
  const std::pair<const char*, TStall> stalls[] = {
      {"never answers Hello", TStall::kNeverAnswersHello},
      {"stops after the authentication", TStall::kStopsAfterFirstAuthentication},
      {"answers nothing after Hello", TStall::kSilentAfterHello},
  };
  for (const auto& [name, stall] : stalls) {
    SCOPED_TRACE(name);
    test::TStallingBus bus(stall);
    ASSERT_FALSE(bus.Address().empty());
    std::optional<TDesktopColorScheme> scheme(std::in_place, bus.Address(), "", kAnswerBound);
    scheme->Start();  // returns after kColorSchemeWait at the latest
    EXPECT_TRUE(scheme->Follows());
    EXPECT_EQ(scheme->Preference(), std::nullopt);
    EXPECT_FALSE(Dark());
    EXPECT_TRUE(ServeEventsUntil([&] {
      return bus.Authentications() >= 1 &&
             (stall == TStall::kStopsAfterFirstAuthentication || bus.Hellos() >= 1);
    }));
    EXPECT_TRUE(test::EndsWithoutWaiting([&] { scheme.reset(); }, bus)) << "its end waited";
  }
}

// Without a bus the start goes on at once, with the look as it was.
TEST_F(ColorSchemeTest, NoBusLeavesTheLookAsItIs) {
  TDesktopColorScheme scheme("", "", kAnswerBound);
  scheme.Start();
  EXPECT_TRUE(scheme.Follows());
  EXPECT_EQ(scheme.Preference(), std::nullopt);
  EXPECT_FALSE(Dark());
}

}  // namespace
}  // namespace zelmora
