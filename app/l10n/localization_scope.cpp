#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVariant>
#include <QWidget>

namespace nevlor {

namespace {
// The dynamic property on the root widget that points at its scope.
constexpr char scopeProperty[] = "nevlorLocalizationScope";
} // namespace

LocalizationScope::LocalizationScope(QObject* parent)
    : LocalizationScope(QLocale::system().uiLanguages(), parent)
{}

LocalizationScope::LocalizationScope(QStringList systemLanguages, QObject* parent)
    : QObject(parent)
    , _systemLanguages(std::move(systemLanguages))
    , _texts(lookupAppLocalizations(resolveLanguage(std::nullopt, _systemLanguages)))
{
    apply();
}

LocalizationScope::~LocalizationScope()
{
    if (_root)
        _root->setProperty(scopeProperty, QVariant());
    if (_qtTranslator)
        QCoreApplication::removeTranslator(_qtTranslator.get());
}

void LocalizationScope::follow(const std::optional<QString>& storedLanguage)
{
    const QString language = resolveLanguage(storedLanguage, _systemLanguages);
    if (language == languageCode())
        return;
    _texts = lookupAppLocalizations(language);
    apply();
    Q_EMIT changed();
}

void LocalizationScope::install(QWidget* root)
{
    if (_root && _root != root)
        _root->setProperty(scopeProperty, QVariant());
    _root = root;
    if (_root) {
        _root->setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
        apply();
    }
}

LocalizationScope* LocalizationScope::find(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(scopeProperty);
        if (value.isValid())
            return qobject_cast<LocalizationScope*>(value.value<QObject*>());
    }
    return nullptr;
}

// Gives the app the language's QLocale (number and date widgets read it) and Qt's own
// translations for its standard controls (context menus, standard dialog buttons). The locale is
// set as Qt's default too, since a widget's locale does not propagate into separate windows
// (dialogs, menus): windows made later take the default, open ones are set here. Qt's source
// texts are English, so English needs no translator.
void LocalizationScope::apply()
{
    const QLocale locale = languageCode() == QLatin1String("pt") ? QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                                 : QLocale(QLocale::English, QLocale::UnitedStates);
    if (_root) {
        QLocale::setDefault(locale);
        _root->setLocale(locale);
        for (QWidget* child : _root->findChildren<QWidget*>()) {
            if (child->isWindow())
                child->setLocale(locale);
        }
    }

    if (!QCoreApplication::instance())
        return;
    if (_qtTranslator) {
        QCoreApplication::removeTranslator(_qtTranslator.get());
        _qtTranslator.reset();
    }
    if (languageCode() == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        _qtTranslator = std::move(translator);
}

} // namespace nevlor
