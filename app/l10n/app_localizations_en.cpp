#include "app/l10n/app_localizations_en.h"

namespace nevlor {

using T = AppLocalizationsEn;

QString T::languageCode() const { return QStringLiteral("en"); }

QString T::appTitle() const { return QStringLiteral("Nevlor"); }
QString T::stripLostNotice() const
{
    return QStringLiteral("Access ended: the notice bar left the screen, and nobody stays connected without it.");
}

QString T::phaseConnecting() const { return QStringLiteral("Connecting to the Nevlor server…"); }
QString T::phaseServerDown() const
{
    return QStringLiteral("No connection to the Nevlor server. Trying again on its own.");
}
QString T::phaseReady() const { return QStringLiteral("Ready to connect"); }
QString T::phaseInvalidNumber() const
{
    return QStringLiteral("Check the number: it has 9 digits and can't be this computer's own.");
}
QString T::phaseWaiting() const { return QStringLiteral("Waiting for the other person to accept…"); }
QString T::phaseRequested() const { return QStringLiteral("Someone is asking for access"); }
QString T::phaseViewing() const { return QStringLiteral("Connected"); }
QString T::phaseSharing() const { return QStringLiteral("Sharing this screen"); }
QString T::phaseDeclinedByPeer() const { return QStringLiteral("The other person declined or did not answer."); }
QString T::phaseDeclinedByMe() const { return QStringLiteral("The request was declined."); }
QString T::phasePeerOffline() const
{
    return QStringLiteral("That number is not online. Ask the person to open Nevlor.");
}
QString T::phaseCaptureFailed() const
{
    return QStringLiteral("Your screen could not be shown. Close Nevlor, open it again and try once more.");
}

QString T::setupBanner() const { return QStringLiteral("Set up this computer to receive access"); }
QString T::setupButton() const { return QStringLiteral("Set up"); }
QString T::accessTitle() const { return QStringLiteral("Access another computer"); }
QString T::accessText() const { return QStringLiteral("Type the 9 digits the other person sees on their screen."); }
QString T::accessNumberLabel() const { return QStringLiteral("The other computer's number"); }
QString T::numberHint() const { return QStringLiteral("000 000 000"); }
QString T::connectButton() const { return QStringLiteral("Connect"); }
QString T::blockedHeading() const { return QStringLiteral("Blocked on this computer"); }
QString T::blockedExplanation() const
{
    return QStringLiteral("Requests from these numbers are declined on their own. Reports are not sent to anyone "
                          "yet: Nevlor has no channel for that so far. If you were scammed, call your bank and the "
                          "police.");
}
QString T::unblockButton() const { return QStringLiteral("Unblock"); }
QString T::footerNotSetUp() const
{
    return QStringLiteral("Online. This computer still needs to be set up to receive access.");
}
QString T::permissionsButton() const { return QStringLiteral("Permissions"); }
QString T::languageMenu() const { return QStringLiteral("Language"); }
QString T::languageSystem() const { return QStringLiteral("Same as the system"); }
QString T::languagePortuguese() const { return QStringLiteral("Português (Brasil)"); }
QString T::languageEnglish() const { return QStringLiteral("English (US)"); }

QString T::contactsTitle() const { return QStringLiteral("Contacts"); }
QString T::contactsSearchHint() const { return QStringLiteral("Search name or number"); }
QString T::filterTooltip() const { return QStringLiteral("Filter"); }
QString T::filterAllSystems() const { return QStringLiteral("All systems"); }
QString T::systemWindows() const { return QStringLiteral("Windows"); }
QString T::systemMac() const { return QStringLiteral("Mac"); }
QString T::filterOnlineOnly() const { return QStringLiteral("Online only"); }
QString T::addContact() const { return QStringLiteral("Add contact"); }
QString T::chipAll() const { return QStringLiteral("All"); }
QString T::chipNoFolder() const { return QStringLiteral("No folder"); }
QString T::folderMenuTooltip() const { return QStringLiteral("Folder options"); }
QString T::renameFolder() const { return QStringLiteral("Rename folder"); }
QString T::ungroupFolder() const { return QStringLiteral("Ungroup folder"); }
QString T::contactsEmpty() const
{
    return QStringLiteral("Computers you access show up here on their own. You can also add one by its number.");
}
QString T::contactsNoMatch() const { return QStringLiteral("No contact matches this filter."); }
QString T::detailsSeparator() const { return QStringLiteral("  ·  "); }
QString T::lastAccess(const QString& date) const { return QStringLiteral("Last access: ") + date; }
QString T::statusOnline() const { return QStringLiteral("Online"); }
QString T::statusOffline() const { return QStringLiteral("Offline"); }
QString T::moreOptions() const { return QStringLiteral("More options"); }
QString T::editNameAndFolder() const { return QStringLiteral("Edit name and folder"); }
QString T::removeContact() const { return QStringLiteral("Remove"); }

QString T::editorNumberLabel() const { return QStringLiteral("Computer's number"); }
QString T::editorNumberError() const { return QStringLiteral("It has 9 digits."); }
QString T::editorNameLabel() const { return QStringLiteral("Name"); }
QString T::folderLabel() const { return QStringLiteral("Folder"); }
QString T::editorFolderHelp() const { return QStringLiteral("Type a new name to create the folder."); }
QString T::cancelButton() const { return QStringLiteral("Cancel"); }
QString T::saveButton() const { return QStringLiteral("Save"); }

QString T::myNumberTitle() const { return QStringLiteral("This computer"); }
QString T::myNumberText() const
{
    return QStringLiteral("Give this number to the person who is going to help you. No one gets in until you "
                          "accept.");
}
QString T::myNumberNotSetUp() const
{
    return QStringLiteral("Not set up to receive access yet. Until then, the other person can't help you here.");
}
QString T::myNumberFixIt() const { return QStringLiteral("Fix it"); }
QString T::copyNumber() const { return QStringLiteral("Copy number"); }
QString T::copied() const { return QStringLiteral("Copied"); }

QString T::requestWarning() const { return QStringLiteral("No bank or police officer ever asks for remote access"); }
QString T::requestWarningDetail() const { return QStringLiteral("If a call or message brought you here, decline."); }
QString T::requestHeadline(const QString& who) const { return who + QStringLiteral(" wants to access this computer"); }
QString T::requestNumberLine(const QString& groupedNumber) const { return QStringLiteral("Number ") + groupedNumber; }
QString T::requestNameNotVerified() const { return QStringLiteral("Name given by the other computer, not verified"); }
QString T::requestCanHeading() const { return QStringLiteral("If you accept, this person will be able to:"); }
QString T::requestCanSee() const { return QStringLiteral("See everything on your screen"); }
QString T::requestCanControl() const { return QStringLiteral("Use your mouse and keyboard"); }
QString T::requestHowToEnd() const
{
    return QStringLiteral("You can end it at any time from the bar at the top of the screen.");
}
QString T::requestCannotShare() const { return QStringLiteral("The other person can't see your screen yet."); }
QString T::requestCountdown(int seconds) const
{
    return QStringLiteral("Declines on its own in ") + QString::number(seconds) + QStringLiteral(" s");
}
QString T::declineButton() const { return QStringLiteral("Decline"); }
QString T::acceptButton() const { return QStringLiteral("Accept"); }
QString T::reportButton() const { return QStringLiteral("Report"); }
QString T::reportTooltip() const { return QStringLiteral("Stops the access and blocks this number on this computer"); }

QString T::sasCode(const QString& groupedCode) const { return QStringLiteral("Code ") + groupedCode; }
QString T::sasCheck() const { return QStringLiteral("Check that the code is the same on the other screen"); }

QString T::stripConnected(const QString& name) const { return name + QStringLiteral(" is connected"); }
QString T::stripNumberLine(const QString& groupedNumber) const
{
    return groupedNumber + QStringLiteral(", name not verified. Sees your screen and uses your mouse.");
}
QString T::endButton() const { return QStringLiteral("End"); }

QString T::remoteTitle(const QString& who) const { return QStringLiteral("You are on ") + who; }

QString T::welcomeTitle() const { return QStringLiteral("Welcome to Nevlor"); }
QString T::welcomeBody() const
{
    return QStringLiteral("Help someone or get help from afar, always with a yes from whoever is at the computer.");
}
QString T::welcomeStart() const { return QStringLiteral("Get started"); }
QString T::skipButton() const { return QStringLiteral("Skip"); }
QString T::permDoneTitle() const { return QStringLiteral("All set!"); }
QString T::permDoneBody() const { return QStringLiteral("This Mac can now get help, always with your yes."); }
QString T::permStep(int number, int total) const
{
    return QStringLiteral("Step ") + QString::number(number) + QStringLiteral(" of ") + QString::number(total);
}
QString T::permScreenTitle() const { return QStringLiteral("Let the other person see your screen"); }
QString T::permAccessibilityTitle() const { return QStringLiteral("Let the other person use the mouse and keyboard"); }
QString T::permBodyNotOpened() const { return QStringLiteral("Click Allow. The right place opens on its own."); }
QString T::permBodyOpened() const
{
    return QStringLiteral("Turn on the Nevlor switch in the window that opened. After that, everything continues on "
                          "its own.");
}
QString T::permAllow() const { return QStringLiteral("Allow"); }
QString T::permOpenAgain() const { return QStringLiteral("Open again"); }
QString T::permGuideTitle() const { return QStringLiteral("Turn on the Nevlor switch"); }
QString T::permGuideHint() const
{
    return QStringLiteral("Your Mac may ask for your password. Can't find Nevlor in the list? Drag this icon there.");
}
QString T::winHeading() const { return QStringLiteral("How Nevlor works on this Windows PC"); }
QString T::winIntro() const
{
    return QStringLiteral("Windows needs no permission from you. This is worth knowing before you start.");
}
QString T::winContinue() const { return QStringLiteral("Continue"); }
QString T::winInstalledTitle() const { return QStringLiteral("Installed on this computer"); }
QString T::winNotInstalledTitle() const { return QStringLiteral("Running without installing"); }
QString T::winRunBody() const
{
    return QStringLiteral("It works while you are at the computer. When Windows asks for the administrator password, "
                          "whoever is connected sees a black screen.");
}
QString T::winElevatedTitle() const { return QStringLiteral("Running as administrator"); }
QString T::winElevatedBody() const
{
    return QStringLiteral("The other person can use every program, including the ones opened as administrator.");
}
QString T::winRegularUserTitle() const { return QStringLiteral("Running as a regular user"); }
QString T::winRegularUserBody() const
{
    return QStringLiteral("That's the recommended way. In programs opened as administrator, the other person's mouse "
                          "and keyboard don't work.");
}
QString T::winFirewallTitle() const { return QStringLiteral("Windows Firewall"); }
QString T::winFirewallBody() const
{
    return QStringLiteral("On the first connection Windows may ask about the network. Click Allow.");
}
QString T::tagAllGood() const { return QStringLiteral("All good"); }
QString T::tagGoodToKnow() const { return QStringLiteral("Good to know"); }

} // namespace nevlor
