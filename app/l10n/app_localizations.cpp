#include "app/l10n/app_localizations.h"

#include "app/l10n/app_localizations_en.h"
#include "app/l10n/app_localizations_pt.h"
#include "app/l10n/localization_scope.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace nevlor {

namespace {

// One ICU formatter built from a CLDR skeleton: the generator picks the locale's own pattern
// ("jm" gives "h:mm a" in English and "HH:mm" in Portuguese). The formatter runs in UTC and is
// fed wall-clock fields, so the text shows exactly the date and time it is given.
std::unique_ptr<icu::SimpleDateFormat> skeletonFormat(const icu::Locale& locale, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(*icu::TimeZone::getGMT());
    return format;
}

QString formatWallClock(const icu::SimpleDateFormat& format, const QDateTime& at)
{
    const QDateTime wallClock(at.date(), at.time(), QTimeZone::utc());
    icu::UnicodeString text;
    format.format(static_cast<UDate>(wallClock.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

struct AppLocalizations::DateFormats {
    std::unique_ptr<icu::SimpleDateFormat> timeOfDay; // "jm"
    std::unique_ptr<icu::SimpleDateFormat> monthDay;  // "MMMd"
};

AppLocalizations::~AppLocalizations() = default;

const AppLocalizations::DateFormats& AppLocalizations::dateFormats() const
{
    if (!_dates) {
        const icu::Locale locale(languageCode().toLatin1().constData());
        auto formats = std::make_shared<DateFormats>();
        formats->timeOfDay = skeletonFormat(locale, "jm");
        formats->monthDay = skeletonFormat(locale, "MMMd");
        _dates = std::move(formats);
    }
    return *_dates;
}

// Without ICU's data (never the case on a normal install) Qt's own locale data stands in.
QString AppLocalizations::timeOfDay(const QDateTime& at) const
{
    if (const auto& format = dateFormats().timeOfDay)
        return formatWallClock(*format, at);
    return QLocale(languageCode()).toString(at.time(), QLocale::ShortFormat);
}

QString AppLocalizations::monthDay(const QDateTime& at) const
{
    if (const auto& format = dateFormats().monthDay)
        return formatWallClock(*format, at);
    return QLocale(languageCode()).toString(at.date(), QStringLiteral("MMM d"));
}

QString AppLocalizations::accessDate(const QDateTime& at, const QDateTime& now) const
{
    const QDateTime local = at.toLocalTime();
    return local.date() == now.toLocalTime().date() ? timeOfDay(local) : monthDay(local);
}

const AppLocalizations& AppLocalizations::of(const QWidget* widget)
{
    if (const LocalizationScope* scope = LocalizationScope::find(widget))
        return scope->texts();
    Q_ASSERT_X(false, "AppLocalizations::of", "no LocalizationScope above this widget");
    static const AppLocalizationsEn english;
    return english;
}

QString phaseText(const AppLocalizations& texts, Phase phase)
{
    switch (phase) {
    case Phase::connecting: return texts.phaseConnecting();
    case Phase::serverDown: return texts.phaseServerDown();
    case Phase::ready: return texts.phaseReady();
    case Phase::invalidNumber: return texts.phaseInvalidNumber();
    case Phase::waiting: return texts.phaseWaiting();
    case Phase::requested: return texts.phaseRequested();
    case Phase::viewing: return texts.phaseViewing();
    case Phase::sharing: return texts.phaseSharing();
    case Phase::declinedByPeer: return texts.phaseDeclinedByPeer();
    case Phase::declinedByMe: return texts.phaseDeclinedByMe();
    case Phase::peerOffline: return texts.phasePeerOffline();
    case Phase::captureFailed: return texts.phaseCaptureFailed();
    case Phase::connectionFailed: return texts.phaseConnectionFailed();
    case Phase::systemDeclined: return texts.phaseSystemDeclined();
    }
    return {};
}

std::optional<QString> supportedLanguage(const QString& tag)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // QLocale parses BCP 47 and POSIX forms and maps deprecated codes to their current ones.
    switch (QLocale(trimmed).language()) {
    case QLocale::English: return QStringLiteral("en");
    case QLocale::Portuguese: return QStringLiteral("pt");
    default: return std::nullopt;
    }
}

QString resolveLanguage(const std::optional<QString>& stored, const QStringList& systemLanguages)
{
    // A stored code counts as a preferred-language list of its own: the user's choice wins
    // over the system, and an unsupported code falls back to English, not to the system.
    const QStringList preferred = stored ? QStringList{*stored} : systemLanguages;
    for (const QString& tag : preferred) {
        if (auto language = supportedLanguage(tag))
            return *language;
    }
    return QStringLiteral("en");
}

QString resolveLanguage(const std::optional<QString>& stored)
{
    return resolveLanguage(stored, QLocale::system().uiLanguages());
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode)
{
    if (supportedLanguage(languageCode) == QStringLiteral("pt"))
        return std::make_unique<AppLocalizationsPt>();
    return std::make_unique<AppLocalizationsEn>();
}

} // namespace nevlor
