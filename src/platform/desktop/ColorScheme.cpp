// Zelmora - network traffic monitor. The desktop's light or dark preference, where Qt's
// platform theme leaves the palette to Qt.
#include "platform/desktop/ColorScheme.h"

#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

}  // namespace

// Lives on the application's thread; the link's thread hands it what the portal said, through
// the event loop.
class TDesktopColorScheme::TImpl final : public QObject {
 public:
  TImpl(std::string address, std::chrono::milliseconds answerBound)
      : Address(std::move(address)), AnswerBound(answerBound) {}
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  // The link first: its thread hands nothing over once it is gone, and what it handed over
  // and was not yet taken goes with this object.
  ~TImpl() override { Link.reset(); }

  // Listens first, then asks: a change between the two is not missed, and an answer to the
  // question that comes after a change is older than it. Both go out once the link's
  // handshake is over; the link's thread gives the answer whenever it comes, or nothing when
  // the link fails (no bus, or one that does not finish the handshake within the bound).
  void Begin() {
    if (Address.empty()) {
      Settle();
      return;
    }
    Link = std::make_unique<TBusLink>(Address, AnswerBound, [this](const TBusMessage& signal) {
      if (signal.Path != kPortalPath || signal.Interface != kSettingsInterface ||
          signal.Member != "SettingChanged" || signal.Signature != "ssv") {
        return;
      }
      TBusReader reader(signal.Body, signal.BigEndian);
      const std::optional<std::string> settingNamespace = reader.String();
      const std::optional<std::string> key = reader.String();
      if (!settingNamespace || !key) return;
      // The setting's value, a number in one variant.
      const std::optional<std::uint32_t> scheme = reader.VariantUint32();
      QMetaObject::invokeMethod(
          this,
          [this, settingNamespace, key, scheme] {
            SettingChanged(*settingNamespace, *key, scheme);
          },
          Qt::QueuedConnection);
    });
    // The bus hands on the portal's signals once asked to; its answer is not needed.
    TBusWriter rule;
    rule.String(std::string("type='signal',sender='") + kPortalService + "',path='" + kPortalPath +
                "',interface='" + kSettingsInterface + "',member='SettingChanged'");
    Link->Call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                "s", rule.Bytes()});
    TBusWriter read;
    read.String(kAppearance);
    read.String(kColorSchemeKey);
    // No portal, or none with the setting: an error reply, at once; a portal that hangs: none.
    // Neither holds anything up. Unbounded: the portal may be slow, which is no stalled bus.
    Link->Call({kPortalService, kPortalPath, kSettingsInterface, "Read", "ss", read.Bytes()},
               [this](const TBusMessage* reply) {
                 std::optional<std::uint32_t> scheme;
                 if (reply != nullptr && reply->Type == TBusMessage::TType::kReturn &&
                     reply->Signature == "v") {
                   // xdg-desktop-portal wraps the value's variant in one more.
                   scheme = TBusReader(reply->Body, reply->BigEndian).VariantUint32();
                 }
                 QMetaObject::invokeMethod(
                     this,
                     [this, scheme] {
                       if (!Changed) Take(scheme);
                       Settle();
                     },
                     Qt::QueuedConnection);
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

  void SettingChanged(const std::string& settingNamespace, const std::string& key,
                      std::optional<std::uint32_t> scheme) {
    ++SettingChanges;
    if (settingNamespace != kAppearance || key != kColorSchemeKey) return;
    Changed = true;
    Take(scheme);
    Settle();
  }

  std::string Address;
  std::chrono::milliseconds AnswerBound;
  std::unique_ptr<TBusLink> Link;
  bool Follows = false;
  bool Settled = false;  // the first answer came, or it is known that none will
  bool Changed = false;  // a SettingChanged of the colour scheme came
  int SettingChanges = 0;
  std::optional<std::uint32_t> Preference;
  std::function<void()> OnSettled;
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

// The link's end does not wait for the bus (Notifications.h).
TDesktopColorScheme::~TDesktopColorScheme() = default;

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
