// Zelmora - network traffic monitor. The desktop's light or dark preference, where Qt's
// platform theme leaves the palette to Qt.
#include "platform/desktop/ColorScheme.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMetaType>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/desktop/Notifications.h"

namespace zelmora {
namespace {

constexpr const char* kDarkStyle = "Fusion";

// GNOME's Adwaita theme in its dark variant (GTK 3), as GNOME's own applications show it: the
// window #353535 with text #eeeeec, views #2d2d2d with white text, the selection #15539e, and
// insensitive text #919190, halfway between text and window. Every text that can be used
// stands at least 4.5:1 on the surface it is drawn on (text on the window 10.6:1, on views
// 13.8:1, on the selection 7.6:1); insensitive text, as in GNOME, stands less out (3.9:1).
QPalette DarkPalette() {
  const QColor window(0x35, 0x35, 0x35);
  const QColor windowText(0xee, 0xee, 0xec);
  const QColor view(0x2d, 0x2d, 0x2d);
  const QColor insensitive(0x91, 0x91, 0x90);
  QPalette palette(windowText, window, window.lighter(130), window.darker(150), window.darker(120),
                   Qt::white, Qt::white, view, window);
  palette.setColor(QPalette::Midlight, window.lighter(115));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::ButtonText, windowText);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, insensitive);
  palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(0x62, 0xa0, 0xea));         // GNOME's blue 2
  palette.setColor(QPalette::LinkVisited, QColor(0xc0, 0x61, 0xcb));  // GNOME's purple 2
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, insensitive);
  }
  palette.setColor(QPalette::Disabled, QPalette::Highlight, window.lighter(130));
  return palette;
}

// What the application looked like before it was first made dark.
struct TLightLook {
  QString Style;
  QPalette Palette;
};
std::optional<TLightLook> LightLook;

// The desktop portal's settings, as xdg-desktop-portal serves them (Debian 12's 1.16 offers
// version 1 of the interface: Read and SettingChanged).
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

// The colour scheme in a setting's value: Read wraps the number in two variants,
// SettingChanged in one. Nothing when it holds no unsigned number.
std::optional<std::uint32_t> SchemeOf(QVariant value) {
  for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  if (value.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
  return value.toUInt();
}

QString Latin1(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// Lives on the application's thread; the connecting thread only hands it the connection.
class TDesktopColorScheme::TImpl final : public QObject {
  Q_OBJECT

 public:
  TImpl(std::string address, std::chrono::milliseconds answerBound)
      : Address(std::move(address)), AnswerBound(answerBound) {
    static std::atomic<unsigned> made{0};
    Name = QStringLiteral("zelmora-color-scheme-%1").arg(made++);
  }

  // Connects on a thread of its own; the rest follows on this one.
  void Begin() {
    if (Address.empty()) {
      Settle();
      return;
    }
    Connector = std::thread([this] {
      const bool connected =
          BusDaemonAnswers(Address, AnswerBound) &&
          QDBusConnection::connectToBus(QString::fromStdString(Address), Name).isConnected();
      QMetaObject::invokeMethod(
          this, [this, connected] { Connected(connected); }, Qt::QueuedConnection);
    });
  }

  // Listens first, then asks: a change between the two is not missed, and an answer to the
  // question that comes after a change is older than it.
  void Connected(bool connected) {
    if (!connected) {
      Settle();
      return;
    }
    QDBusConnection connection(Name);
    // Qt's D-Bus module finds a slot's parameter types by their names, which a type has only
    // once it is registered: without this the connection fails in a program that has not yet
    // made a QDBusVariant.
    qRegisterMetaType<QDBusVariant>();
    connection.connect(Latin1(kPortalService), Latin1(kPortalPath), Latin1(kSettingsInterface),
                       QStringLiteral("SettingChanged"), this,
                       SLOT(SettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(Latin1(kPortalService), Latin1(kPortalPath),
                                       Latin1(kSettingsInterface), QStringLiteral("Read"));
    read << Latin1(kAppearance) << Latin1(kColorSchemeKey);
    // No portal, or none with the setting: an error reply, at once; a portal that hangs:
    // Qt's reply timeout (25 s). The answer is taken whenever it comes.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(read), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this](QDBusPendingCallWatcher* call) {
                       call->deleteLater();
                       const QDBusMessage reply = call->reply();
                       if (!Changed && reply.type() == QDBusMessage::ReplyMessage &&
                           !reply.arguments().isEmpty()) {
                         Take(SchemeOf(reply.arguments().constFirst()));
                       }
                       Settle();
                     });
  }

  void Take(std::optional<std::uint32_t> scheme) {
    if (!scheme) return;
    Preference = scheme;
    SetDarkScheme(*scheme == kPreferDark);
  }

  void Settle() {
    Settled = true;
    if (OnSettled) OnSettled();
  }

  std::string Address;
  std::chrono::milliseconds AnswerBound;
  QString Name;  // the private connection's name with Qt
  std::thread Connector;
  bool Follows = false;
  bool Settled = false;  // the first answer came, or it is known that none will
  bool Changed = false;  // a SettingChanged of the colour scheme came
  int SettingChanges = 0;
  std::optional<std::uint32_t> Preference;
  std::function<void()> OnSettled;

 public Q_SLOTS:
  void SettingChanged(const QString& settingNamespace, const QString& key,
                      const QDBusVariant& value) {
    ++SettingChanges;
    if (settingNamespace != Latin1(kAppearance) || key != Latin1(kColorSchemeKey)) return;
    Changed = true;
    Take(SchemeOf(QVariant::fromValue(value)));
    Settle();
  }
};

bool PaletteIsQtsFallback() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QString::fromLatin1(kDarkStyle)));
  return fusion != nullptr && QApplication::palette() == fusion->standardPalette();
}

void SetDarkScheme(bool dark) {
  if (dark) {
    if (!LightLook) LightLook = TLightLook{QApplication::style()->name(), QApplication::palette()};
    if (QApplication::style()->name().compare(QLatin1String(kDarkStyle), Qt::CaseInsensitive) !=
        0) {
      QApplication::setStyle(QString::fromLatin1(kDarkStyle));
    }
    QApplication::setPalette(DarkPalette());
  } else {
    if (!LightLook) return;  // never made dark: it is as it was
    if (QApplication::style()->name().compare(LightLook->Style, Qt::CaseInsensitive) != 0) {
      QApplication::setStyle(LightLook->Style);
    }
    QApplication::setPalette(LightLook->Palette);
  }
  // Qt's tooltip keeps the palette it was first shown with.
  QToolTip::setPalette(QApplication::palette());
}

TDesktopColorScheme::TDesktopColorScheme()
    : FImpl(std::make_unique<TImpl>(SessionNotificationBusAddress(), kBusAnswerBound)) {}

TDesktopColorScheme::TDesktopColorScheme(std::string_view addressList,
                                         const std::string& runtimeDir,
                                         std::chrono::milliseconds answerBound)
    : FImpl(std::make_unique<TImpl>(NotificationBusAddress(addressList, runtimeDir), answerBound)) {
}

TDesktopColorScheme::~TDesktopColorScheme() {
  if (!FImpl->Connector.joinable()) return;  // no bus was tried
  FImpl->Connector.join();
  const QString name = FImpl->Name;
  FImpl.reset();  // the signal's receiver and the pending question go first
  QDBusConnection::disconnectFromBus(name);
}

void TDesktopColorScheme::Start(std::chrono::milliseconds wait) {
  FImpl->Follows = PaletteIsQtsFallback();
  if (!FImpl->Follows) return;
  FImpl->Begin();
  if (FImpl->Settled) return;
  QEventLoop loop;
  FImpl->OnSettled = [&loop] { loop.quit(); };
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  loop.exec();
  FImpl->OnSettled = nullptr;
}

int TDesktopColorScheme::SettingChanges() const noexcept { return FImpl->SettingChanges; }

bool TDesktopColorScheme::Follows() const noexcept { return FImpl->Follows; }

std::optional<std::uint32_t> TDesktopColorScheme::Preference() const noexcept {
  return FImpl->Preference;
}

}  // namespace zelmora

#include "ColorScheme.moc"
