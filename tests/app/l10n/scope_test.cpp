#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

namespace nevlor {
namespace {

TEST(LocalizationScope, StartsFromTheSystemLanguages)
{
    EXPECT_EQ(LocalizationScope({"de-DE", "pt-BR"}).languageCode(), "pt");
    EXPECT_EQ(LocalizationScope({"fr-FR"}).languageCode(), "en");
}

TEST(LocalizationScope, SwitchesAtOnceAndSignalsOnlyRealChanges)
{
    LocalizationScope scope({"en-US"});
    int changes = 0;
    QObject::connect(&scope, &LocalizationScope::changed, [&] { ++changes; });

    scope.follow(QString("pt"));
    EXPECT_EQ(scope.languageCode(), "pt");
    EXPECT_EQ(scope.texts().languageMenu(), "Idioma");
    EXPECT_EQ(changes, 1);

    scope.follow(QString("pt")); // the store notifies for every change, most not about language
    EXPECT_EQ(changes, 1);

    scope.follow(std::nullopt); // "Same as the system" on an English system
    EXPECT_EQ(scope.languageCode(), "en");
    EXPECT_EQ(scope.texts().languageMenu(), "Language");
    EXPECT_EQ(changes, 2);

    scope.follow(QString("fr")); // hand-edited: English, which is already in force
    EXPECT_EQ(changes, 2);
}

TEST(LocalizationScope, WidgetsBelowTheRootFindItsTexts)
{
    QWidget root;
    QLabel child(&root);
    QDialog dialog(&root); // a window of its own, parented to the root
    QLabel inDialog(&dialog);
    LocalizationScope scope({"en-US"});
    scope.install(&root);

    EXPECT_EQ(LocalizationScope::find(&inDialog), &scope);
    EXPECT_EQ(AppLocalizations::of(&child).languageCode(), "en");

    scope.follow(QString("pt"));
    EXPECT_EQ(AppLocalizations::of(&child).accessTitle(), "Acessar outro computador");
    EXPECT_EQ(AppLocalizations::of(&inDialog).languageCode(), "pt");
    EXPECT_EQ(child.locale().language(), QLocale::Portuguese);
    EXPECT_EQ(inDialog.locale().territory(), QLocale::Brazil);

    scope.follow(QString("en"));
    EXPECT_EQ(child.locale().language(), QLocale::English);
}

TEST(LocalizationScope, ForgetsTheRootWhenDestroyed)
{
    QWidget root;
    {
        LocalizationScope scope({"pt-BR"});
        scope.install(&root);
        EXPECT_EQ(LocalizationScope::find(&root), &scope);
    }
    EXPECT_EQ(LocalizationScope::find(&root), nullptr);
}

TEST(LocalizationScope, TranslatesQtsOwnControls)
{
    LocalizationScope scope({"en-US"});
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    scope.follow(QString("pt"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
    scope.follow(QString("en"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

} // namespace
} // namespace nevlor
