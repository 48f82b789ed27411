// The texts in force for a window tree, and the switch between languages without a restart.
//
// The root screen owns one LocalizationScope, installs it on its top-level widget, and calls
// follow() with the store's language whenever the store notifies, before it rebuilds the
// screens (connect the scope's store listener first). follow() resolves the
// language (stored choice, else the system's preferred languages, else English), swaps the
// texts at once, sets the widget tree's QLocale and Qt's own translations of its standard
// controls, and emits changed() when the language really moved. Screens read their texts
// through AppLocalizations::of(widget) while they build; since the root rebuilds on every
// store change, most screens need nothing more. A piece that outlives those rebuilds (an open
// dialog, a cached label) connects to changed() and re-reads its texts.
//
// We keep one holder with a signal rather than handing texts down as arguments: dialogs and
// menus are built deep in the tree, and asking the nearest window keeps their signatures free
// of a localisation parameter, the way each widget finds its QLocale.
#pragma once

#include "app/l10n/app_localizations.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QTranslator;
class QWidget;

namespace nevlor {

class LocalizationScope : public QObject {
    Q_OBJECT
public:
    // Follows the system's preferred languages (QLocale::system().uiLanguages()).
    explicit LocalizationScope(QObject* parent = nullptr);
    // Follows the given preferred languages instead (tests, or a host that knows better).
    explicit LocalizationScope(QStringList systemLanguages, QObject* parent = nullptr);
    ~LocalizationScope() override;

    // The texts in force. The reference stays valid until the next change of language;
    // read it again after changed().
    const AppLocalizations& texts() const { return *_texts; }
    // "en" or "pt".
    QString languageCode() const { return _texts->languageCode(); }

    // Applies the store's language choice (none = same as the system). Cheap when nothing
    // changes; emits changed() only when the resolved language differs from the current one.
    void follow(const std::optional<QString>& storedLanguage);

    // Makes the scope the answer of AppLocalizations::of() for `root` and every widget below
    // it (dialogs parented to it included), and gives that tree the language's QLocale.
    void install(QWidget* root);

    // The scope installed on `widget` or its nearest ancestor, or null.
    static LocalizationScope* find(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    void apply();

    QStringList _systemLanguages;
    std::unique_ptr<AppLocalizations> _texts;
    QPointer<QWidget> _root;
    std::unique_ptr<QTranslator> _qtTranslator;
};

} // namespace nevlor
