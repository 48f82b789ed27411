// The app's own texts in English and Portuguese, the choice of the interface language, and
// dates in the language's own patterns.
//
// Every text a user sees comes from an AppLocalizations object: one accessor per text, named
// after what the text is. Texts that embed a value (a name, a number, a count) are functions
// of that value, so each language can place it where its grammar wants. Texts that read the
// same in both languages (system names, language names, the number hint) still have an
// accessor, so screens never hard-code a visible string.
//
// The two languages are AppLocalizationsEn and AppLocalizationsPt (app_localizations_en.h,
// app_localizations_pt.h). Screens ask for the texts in force with AppLocalizations::of(widget);
// the root screen owns the LocalizationScope (localization_scope.h) that answers it and
// switches language at once.
#pragma once

#include "app/session/phase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace nevlor {

class AppLocalizations {
public:
    virtual ~AppLocalizations();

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

    // ---- App frame -------------------------------------------------------------------------
    virtual QString appTitle() const = 0;        // "Nevlor"
    virtual QString stripLostNotice() const = 0; // home status line after a lost notice bar

    // ---- Status texts of the session's phases (see phaseText below) -----------------------
    virtual QString phaseConnecting() const = 0;
    virtual QString phaseServerDown() const = 0;
    virtual QString phaseReady() const = 0;
    virtual QString phaseInvalidNumber() const = 0;
    virtual QString phaseWaiting() const = 0;
    virtual QString phaseRequested() const = 0;
    virtual QString phaseViewing() const = 0;
    virtual QString phaseSharing() const = 0;
    virtual QString phaseDeclinedByPeer() const = 0;
    virtual QString phaseDeclinedByMe() const = 0;
    virtual QString phasePeerOffline() const = 0;
    virtual QString phaseCaptureFailed() const = 0;

    // ---- Home screen -----------------------------------------------------------------------
    virtual QString setupBanner() const = 0;       // "Set up this computer to receive access"
    virtual QString setupButton() const = 0;       // "Set up"
    virtual QString accessTitle() const = 0;       // "Access another computer"
    virtual QString accessText() const = 0;        // "Type the 9 digits ..."
    virtual QString accessNumberLabel() const = 0; // "The other computer's number"
    virtual QString numberHint() const = 0;        // "000 000 000" (both languages)
    virtual QString connectButton() const = 0;     // "Connect" (access panel and contact rows)
    virtual QString blockedHeading() const = 0;    // "Blocked on this computer"
    virtual QString blockedExplanation() const = 0;
    virtual QString unblockButton() const = 0;      // "Unblock"
    virtual QString footerNotSetUp() const = 0;     // "Online. This computer still needs ..."
    virtual QString permissionsButton() const = 0;  // "Permissions" (footer and request dialog)
    virtual QString languageMenu() const = 0;       // "Language" (button and tooltip)
    virtual QString languageSystem() const = 0;     // "Same as the system"
    virtual QString languagePortuguese() const = 0; // "Português (Brasil)" (both languages)
    virtual QString languageEnglish() const = 0;    // "English (US)" (both languages)

    // ---- Contacts list ---------------------------------------------------------------------
    virtual QString contactsTitle() const = 0;                 // "Contacts"
    virtual QString contactsSearchHint() const = 0;            // "Search name or number"
    virtual QString filterTooltip() const = 0;                 // "Filter"
    virtual QString filterAllSystems() const = 0;              // "All systems"
    virtual QString systemWindows() const = 0;                 // "Windows" (filter entry, details; both)
    virtual QString systemMac() const = 0;                     // "Mac" (filter entry, details; both)
    virtual QString filterOnlineOnly() const = 0;              // "Online only"
    virtual QString addContact() const = 0;                    // "Add contact" (add tooltip, editor title)
    virtual QString chipAll() const = 0;                       // "All"
    virtual QString chipNoFolder() const = 0;                  // "No folder"
    virtual QString folderMenuTooltip() const = 0;             // "Folder options"
    virtual QString renameFolder() const = 0;                  // "Rename folder" (menu entry, dialog title)
    virtual QString ungroupFolder() const = 0;                 // "Ungroup folder"
    virtual QString contactsEmpty() const = 0;                 // first-use text of an empty list
    virtual QString contactsNoMatch() const = 0;               // "No contact matches this filter."
    virtual QString detailsSeparator() const = 0;              // "  ·  " between the details (both)
    virtual QString lastAccess(const QString& date) const = 0; // "Last access: " + date
    virtual QString statusOnline() const = 0;                  // "Online"
    virtual QString statusOffline() const = 0;                 // "Offline"
    virtual QString moreOptions() const = 0;                   // "More options"
    virtual QString editNameAndFolder() const = 0;             // row menu entry, editor title
    virtual QString removeContact() const = 0;                 // "Remove"

    // ---- Contact editor and folder dialog --------------------------------------------------
    virtual QString editorNumberLabel() const = 0; // "Computer's number"
    virtual QString editorNumberError() const = 0; // "It has 9 digits."
    virtual QString editorNameLabel() const = 0;   // "Name"
    virtual QString folderLabel() const = 0;       // "Folder" (editor and folder dialog)
    virtual QString editorFolderHelp() const = 0;  // "Type a new name to create the folder."
    virtual QString cancelButton() const = 0;      // "Cancel"
    virtual QString saveButton() const = 0;        // "Save"

    // ---- Own-number card -------------------------------------------------------------------
    virtual QString myNumberTitle() const = 0;    // "This computer"
    virtual QString myNumberText() const = 0;     // "Give this number to the person ..."
    virtual QString myNumberNotSetUp() const = 0; // "Not set up to receive access yet. ..."
    virtual QString myNumberFixIt() const = 0;    // "Fix it"
    virtual QString copyNumber() const = 0;       // "Copy number"
    virtual QString copied() const = 0;           // "Copied"

    // ---- Access request dialog -------------------------------------------------------------
    virtual QString requestWarning() const = 0;       // "No bank or police officer ever asks ..."
    virtual QString requestWarningDetail() const = 0; // "If a call or message brought you here, ..."
    // who + " wants to access this computer"; `who` is the cleaned name or the grouped number.
    virtual QString requestHeadline(const QString& who) const = 0;
    // "Number " + the number in groups of three.
    virtual QString requestNumberLine(const QString& groupedNumber) const = 0;
    virtual QString requestNameNotVerified() const = 0; // "Name given by the other computer, ..."
    virtual QString requestCanHeading() const = 0;      // "If you accept, this person will be able to:"
    virtual QString requestCanSee() const = 0;          // "See everything on your screen"
    virtual QString requestCanControl() const = 0;      // "Use your mouse and keyboard"
    virtual QString requestHowToEnd() const = 0;        // "You can end it at any time from the bar ..."
    virtual QString requestCannotShare() const = 0;     // "The other person can't see your screen yet."
    // "Declines on its own in " + seconds + " s".
    virtual QString requestCountdown(int seconds) const = 0;
    virtual QString declineButton() const = 0; // "Decline"
    virtual QString acceptButton() const = 0;  // "Accept"
    virtual QString reportButton() const = 0;  // "Report" (request dialog and notice bar)
    virtual QString reportTooltip() const = 0; // "Stops the access and blocks this number ..."

    // ---- Code comparison line --------------------------------------------------------------
    // "Code " + the code in groups of three (the line's bold run).
    virtual QString sasCode(const QString& groupedCode) const = 0;
    // "Check that the code is the same on the other screen" (the lighter run, after two spaces).
    virtual QString sasCheck() const = 0;

    // ---- Sharing notice bar ----------------------------------------------------------------
    // name + " is connected".
    virtual QString stripConnected(const QString& name) const = 0;
    // grouped number + ", name not verified. Sees your screen and uses your mouse."
    virtual QString stripNumberLine(const QString& groupedNumber) const = 0;
    virtual QString endButton() const = 0; // "End" (notice bar and remote view)

    // ---- Remote view -----------------------------------------------------------------------
    // "You are on " + the peer's name as received, or its grouped number.
    virtual QString remoteTitle(const QString& who) const = 0;

    // ---- Welcome and permission screens ----------------------------------------------------
    virtual QString welcomeTitle() const = 0;  // "Welcome to Nevlor"
    virtual QString welcomeBody() const = 0;   // "Help someone or get help from afar, ..."
    virtual QString welcomeStart() const = 0;  // "Get started"
    virtual QString skipButton() const = 0;    // "Skip"
    virtual QString permDoneTitle() const = 0; // "All set!"
    virtual QString permDoneBody() const = 0;  // "This Mac can now get help, ..."
    // "Step " + number + " of " + total.
    virtual QString permStep(int number, int total) const = 0;
    virtual QString permScreenTitle() const = 0;        // "Let the other person see your screen"
    virtual QString permAccessibilityTitle() const = 0; // "Let the other person use the mouse ..."
    virtual QString permBodyNotOpened() const = 0;      // "Click Allow. The right place opens ..."
    virtual QString permBodyOpened() const = 0;         // "Turn on the Nevlor switch in the window ..."
    virtual QString permAllow() const = 0;              // "Allow"
    virtual QString permOpenAgain() const = 0;          // "Open again"
    virtual QString permGuideTitle() const = 0;         // "Turn on the Nevlor switch" (host's guide)
    virtual QString permGuideHint() const = 0;          // "Your Mac may ask for your password. ..."
    virtual QString winHeading() const = 0;             // "How Nevlor works on this Windows PC"
    virtual QString winIntro() const = 0;               // "Windows needs no permission from you. ..."
    virtual QString winContinue() const = 0;            // "Continue"
    virtual QString winInstalledTitle() const = 0;      // "Installed on this computer"
    virtual QString winNotInstalledTitle() const = 0;   // "Running without installing"
    virtual QString winRunBody() const = 0;             // "It works while you are at the computer. ..."
    virtual QString winElevatedTitle() const = 0;       // "Running as administrator"
    virtual QString winElevatedBody() const = 0;        // "The other person can use every program, ..."
    virtual QString winRegularUserTitle() const = 0;    // "Running as a regular user"
    virtual QString winRegularUserBody() const = 0;     // "That's the recommended way. ..."
    virtual QString winFirewallTitle() const = 0;       // "Windows Firewall"
    virtual QString winFirewallBody() const = 0;        // "On the first connection Windows may ask ..."
    virtual QString tagAllGood() const = 0;             // "All good"
    virtual QString tagGoodToKnow() const = 0;          // "Good to know"

protected:
    AppLocalizations() = default;
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

private:
    struct DateFormats;
    const DateFormats& dateFormats() const;
    mutable std::shared_ptr<const DateFormats> _dates; // built on first use
};

// The status text of `phase` in `texts`; selected by the phase's position in Phase.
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
