#include "nv_accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

namespace nevlor {

namespace {

const char* const roleProperty = "nvAccessibleRole";
const char* const progressProperty = "nvReadOnlyProgress";

// A widget with a role of the app's choosing.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {}

    QString text(QAccessible::Text t) const override
    {
        // The description is only what was set as one: a tooltip that says the name again is
        // not read twice.
        if (t == QAccessible::Description)
            return widget()->accessibleDescription();
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(widget()))
                text = label->text();
        }
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        if (role() == QAccessible::Dialog || role() == QAccessible::AlertMessage)
            state.modal = true;
        if (auto* button = qobject_cast<QToolButton*>(widget()); button && button->menu())
            state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override
    {
        if (qobject_cast<QAbstractButton*>(widget()))
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (auto* menuButton = qobject_cast<QToolButton*>(widget()); menuButton && menuButton->menu()) {
                menuButton->showMenu();
                return;
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
                button->click();
                return;
            }
        }
        QAccessibleWidget::doAction(action);
    }
};

// A progress bar that takes no action. It offers no value either: a value is what assistive
// technology offers to increase and decrease, and the text beside the bar says the seconds.
class ProgressAccessible : public QAccessibleWidget {
public:
    explicit ProgressAccessible(QProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.focusable = false;
        return state;
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* bar = qobject_cast<QProgressBar*>(widget); bar && bar->property(progressProperty).toBool())
        return new ProgressAccessible(bar);
    const QVariant role = widget->property(roleProperty);
    if (role.isValid())
        return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

// Speaks through a new notification object for each text: a screen reader reads its name when it
// appears (an object of its own keeps the name it was shown with while the reader asks for it).
class Announcer : public QObject {
public:
    explicit Announcer(QWidget* window)
        : QObject(window)
        , _window(window)
    {
        setObjectName(QStringLiteral("nv-announcer"));
    }

    void add(const QString& text)
    {
        if (text.isEmpty() || _pending.contains(text))
            return;
        _pending.append(text);
        if (_pending.size() == 1)
            QTimer::singleShot(0, this, [this] { _flush(); });
    }

private:
    void _flush()
    {
        const QStringList texts = std::exchange(_pending, {});
        for (const QString& text : texts) {
            if (_shown)
                _shown->deleteLater();
            auto* note = new QLabel(_window);
            note->setObjectName(QStringLiteral("announcement"));
            note->setProperty(roleProperty, int(QAccessible::Notification));
            note->setAccessibleName(text);
            note->setAttribute(Qt::WA_TransparentForMouseEvents);
            note->setFocusPolicy(Qt::NoFocus);
            note->setGeometry(0, 0, 1, 1); // out of sight; it has no text to draw
            note->show();
            QAccessibleEvent alert(note, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
            _shown = note;
        }
    }

    QWidget* _window;
    QStringList _pending;
    QPointer<QLabel> _shown;
};

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(roleProperty, int(role));
}

void setReadOnlyProgress(QProgressBar* bar, const QString& name)
{
    installFactory();
    bar->setProperty(progressProperty, true);
    bar->setAccessibleName(name);
}

void announce(QWidget* anywhere, const QString& text)
{
    if (!anywhere || text.isEmpty())
        return;
    installFactory();
    QWidget* window = anywhere->window();
    auto* announcer = window->findChild<Announcer*>(QStringLiteral("nv-announcer"), Qt::FindDirectChildrenOnly);
    if (!announcer)
        announcer = new Announcer(window);
    announcer->add(text);
}

void setInvalid(QWidget* field, bool invalid, const QString& error)
{
    field->setAccessibleDescription(invalid ? error : QString());
}

} // namespace nevlor
