// The app's own texts in English and Portuguese, the choice of the interface language, and
// dates in the language's own patterns.
//
// Every text a user sees comes from an AppLocalizations object: one accessor per text, named
// after what the text is. Texts that embed a value (a name, a number, a count) are functions
// of that value, so each language can place it where its grammar wants. Texts that read the
// same in both languages (system names, language names, the number hint) still have an
// accessor, so screens never hard-code a visible string.
//
// The texts are written once, in both languages, in app/l10n/texts.toml; the build generates
// from it AppTexts (app_texts.h, every accessor) and the two languages AppLocalizationsEn and
// AppLocalizationsPt (app_localizations_en.h, app_localizations_pt.h). Screens ask for the
// texts in force with AppLocalizations::of(widget); the root screen owns the LocalizationScope
// (localization_scope.h) that answers it and switches language at once.
#pragma once

#include "app/l10n/app_texts.h"
#include "app/session/phase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace nevlor {

class AppLocalizations : public AppTexts {
public:
    ~AppLocalizations() override;

    // The texts in force for `widget`: those of the LocalizationScope installed on the nearest
    // ancestor window. Asking outside any scope is a programming error; release builds then
    // get English rather than a crash.
    static const AppLocalizations& of(const QWidget* widget);

    // "en" or "pt".
    virtual QString languageCode() const = 0;

    // ---- Dates, in this language's own CLDR patterns -------------------------------------
    // Hour and minute (skeleton "jm"): "2:07\u202fPM" in English, "14:07" in Portuguese.
    QString timeOfDay(const QDateTime& at) const;
    // Abbreviated month and day, no year (skeleton "MMMd"): "Mar 7", "7 de mar.".
    QString monthDay(const QDateTime& at) const;
    // A contact's last access: the time of day when `at` falls on the same local calendar day
    // as `now`, else month and day.
    QString accessDate(const QDateTime& at, const QDateTime& now) const;

protected:
    AppLocalizations() = default;
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

private:
    struct DateFormats;
    const DateFormats& dateFormats() const;
    mutable std::shared_ptr<const DateFormats> _dates; // built on first use
};

// The status text of `phase` in `texts`.
QString phaseText(const AppLocalizations& texts, Phase phase);

// ---- Choosing the language -------------------------------------------------------------

// "en" or "pt" when a language tag ("pt", "pt-BR", "en_GB", "por") names English or
// Portuguese in any region or script, else none.
std::optional<QString> supportedLanguage(const QString& tag);

// The interface language, "en" or "pt": the stored code when it names a supported language;
// a stored code that names another language (a hand-edited "fr") gives English; with nothing
// stored, the first of `systemLanguages` that is English or Portuguese, else English.
QString resolveLanguage(const std::optional<QString>& stored, const QStringList& systemLanguages);
// The same with the system's preferred languages (QLocale::system().uiLanguages()).
QString resolveLanguage(const std::optional<QString>& stored);

// The texts of a resolved language code: Portuguese for "pt", English for anything else.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode);

} // namespace nevlor
