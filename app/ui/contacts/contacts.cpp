#include "contacts.h"

#include "app/l10n/app_localizations.h"
#include "app/session/clock.h"
#include "app/session/session.h"
#include "app/ui/contacts/contact_editor.h"
#include "app/ui/contacts/contact_row.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace nevlor {

namespace {

constexpr int searchMaxWidth = 260;
constexpr int chipTextWidth = 180;

QToolButton* chip(const QString& text, bool selected, const QString& key)
{
    auto* button = new QToolButton;
    // Before anything that tells assistive technology: one of the chips is chosen at a time.
    setAccessibleRole(button, QAccessible::RadioButton);
    button->setObjectName(key);
    button->setProperty("nvChip", true);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(text);
    button->setAccessibleName(text);
    return button;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

// ---- Contacts ---------------------------------------------------------------------------

Contacts::Contacts(Store& store, Connect onConnect, std::optional<QSet<QString>> online, QWidget* parent)
    : QWidget(parent)
    , _store(store)
    , _onConnect(std::move(onConnect))
    , _online(std::move(online))
{
    setObjectName(QStringLiteral("contacts"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    _title = nvLabel(Nv::Text::titleLarge);
    header->addWidget(_title);
    header->addStretch(1);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("contact-search"));
    _search->setMaximumWidth(searchMaxWidth);
    _search->setMinimumWidth(120);
    _search->setClearButtonEnabled(true);
    _search->addAction(nvIcon(NvIcon::search, Nv::theme().onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    header->addWidget(_search, 1);
    _filter = nvIconButton(NvIcon::filter, Nv::theme().onSurfaceVariant);
    _filter->setObjectName(QStringLiteral("contact-filter"));
    setAccessibleRole(_filter, QAccessible::ButtonMenu);
    _filter->setPopupMode(QToolButton::InstantPopup);
    _filter->setMenu(new QMenu(_filter));
    header->addWidget(_filter);
    _add = nvIconButton(NvIcon::add, Nv::theme().primary);
    _add->setObjectName(QStringLiteral("contact-add"));
    setAccessibleRole(_add, QAccessible::Button);
    header->addWidget(_add);
    outer->addLayout(header);

    _chips = new QWidget;
    _chipLayout = new QHBoxLayout(_chips);
    _chipLayout->setContentsMargins(0, 0, 0, 0);
    _chipLayout->setSpacing(8);
    outer->addWidget(_chips);

    _removedRow = new QWidget;
    _removedRow->setObjectName(QStringLiteral("contact-removed"));
    auto* removedLayout = new QHBoxLayout(_removedRow);
    removedLayout->setContentsMargins(0, 0, 0, 0);
    removedLayout->setSpacing(12);
    _removedText = nvParagraph(Nv::Text::bodyMedium, "muted");
    removedLayout->addWidget(_removedText, 1);
    _undo = nvButton(NvButton::text);
    _undo->setObjectName(QStringLiteral("contact-undo"));
    removedLayout->addWidget(_undo);
    _removedRow->hide();
    outer->addWidget(_removedRow);

    _empty = nvParagraph(Nv::Text::bodyMedium, "muted");
    _empty->setObjectName(QStringLiteral("contacts-empty"));
    _empty->setContentsMargins(0, 12, 0, 12);
    outer->addWidget(_empty);

    // The rows, read as a list of contacts.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("contacts-list"));
    setAccessibleRole(list, QAccessible::List);
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    outer->addWidget(list);

    connect(_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_filter->menu(), &QMenu::aboutToShow, this, [this] { _buildFilterMenu(); });
    connect(_add, &QToolButton::clicked, this, [this] { edit(std::nullopt); });
    connect(_undo, &QPushButton::clicked, this, [this] { undoRemove(); });
    // The rows come with the first refresh(), once the list has its place on the page.
}

Contacts::~Contacts() = default;

void Contacts::setOnline(std::optional<QSet<QString>> online)
{
    _online = std::move(online);
    refresh();
}

void Contacts::setFolderFilter(std::optional<QString> folder)
{
    _folderFilter = std::move(folder);
    refresh();
}

void Contacts::setSystemFilter(std::optional<Os> system)
{
    _systemFilter = system;
    refresh();
}

void Contacts::setOnlineOnly(bool on)
{
    _onlineOnly = on;
    refresh();
}

bool Contacts::matches(const Contact& c) const
{
    const QString query = _search->text().trimmed().toLower();
    if (!query.isEmpty()) {
        QString digits;
        bool digitsAndSpaceOnly = true;
        for (QChar ch : query) {
            if (isAsciiDigit(ch))
                digits.append(ch);
            else if (!ch.isSpace())
                digitsAndSpaceOnly = false;
        }
        const bool found = c.label().toLower().contains(query) ||
                           c.host.value_or(QString()).toLower().contains(query) ||
                           (!digits.isEmpty() && digitsAndSpaceOnly && c.id.contains(digits));
        if (!found)
            return false;
    }
    if (_folderFilter && c.folder.value_or(QString()) != *_folderFilter)
        return false;
    if (_systemFilter && c.system() != _systemFilter)
        return false;
    if (_onlineOnly && _online && !_online->contains(c.id))
        return false;
    return true;
}

void Contacts::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    const QList<Contact> contacts = _store.contacts();
    const QStringList folders = _store.folders();

    // Stale filters: a folder that no longer exists, presence that is not known.
    if (_folderFilter && !_folderFilter->isEmpty() && !folders.contains(*_folderFilter))
        _folderFilter = std::nullopt;
    if (!_online)
        _onlineOnly = false;

    _title->setText(l.contactsTitle());
    const bool any = !contacts.isEmpty();
    _search->setVisible(any);
    _search->setPlaceholderText(l.contactsSearchHint());
    _search->setAccessibleName(l.contactsSearchName()); // the hint is its description
    _filter->setVisible(any);
    _filter->setToolTip(l.filterTooltip());
    _filter->setAccessibleName(l.filterTooltip());
    _filter->menu()->setAccessibleName(l.filterTooltip());
    _filter->menu()->setWindowTitle(l.filterTooltip());
    const bool filtering = _systemFilter.has_value() || _onlineOnly;
    _filter->setIcon(nvIcon(NvIcon::filter, filtering ? Nv::theme().primary : Nv::theme().onSurfaceVariant, 22));
    _add->setToolTip(l.addContact());
    _add->setAccessibleName(l.addContact());

    bool anyWithoutFolder = false;
    for (const Contact& c : contacts)
        anyWithoutFolder = anyWithoutFolder || !c.folder;
    _rebuildChips(folders, anyWithoutFolder);

    // The rows, reused by number so that focus and menus survive a rebuild.
    QHash<QString, int> position;
    for (int i = 0; i < contacts.size(); ++i) {
        if (!position.contains(contacts[i].id))
            position.insert(contacts[i].id, i);
    }
    const QDateTime now = Clock::instance().now();
    const qint64 today = now.date().toJulianDay();
    const QStringList blocked = _store.blocked();
    const QString separator = l.detailsSeparator();
    QList<ContactRow*> shown;
    QSet<QString> shownIds;
    for (const Contact& c : contacts) {
        if (shownIds.contains(c.id) || !matches(c))
            continue;
        shownIds.insert(c.id);
        std::optional<bool> online;
        if (_online && position.value(c.id) < presenceLimit)
            online = _online->contains(c.id);
        ContactRow* row = _rowById.value(c.id);
        if (!row) {
            row = new ContactRow(this, c.id);
            _rowById.insert(c.id, row);
        }
        // Rows whose contact, language, folder view and day did not change keep what they show:
        // dates in local time are costly to format, and most rebuilds change nothing here.
        const ContactRow::Shown values{
            c, online, _folderFilter.has_value(), l.languageCode(), today, blocked.contains(c.id)};
        if (!row->shows(values)) {
            QStringList details;
            if (c.label() != fmtId(c.id))
                details << fmtId(c.id);
            if (const std::optional<Os> system = c.system())
                details << systemText(*system, l);
            if (!_folderFilter && c.folder)
                details << *c.folder;
            if (c.at)
                details << l.lastAccess(l.accessDate(*c.at, now));
            row->set(values, details.join(separator), l);
        }
        shown.append(row);
    }
    for (auto it = _rowById.begin(); it != _rowById.end();) {
        if (!shownIds.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = _rowById.erase(it);
        } else {
            ++it;
        }
    }
    if (shown != _shownRows) {
        _shownRows = shown;
        while (_rows->count() > 0)
            delete _rows->takeAt(0);
        for (ContactRow* row : shown) {
            _rows->addWidget(row);
            row->show();
        }
    }
    _orderTabs();

    if (_removed) {
        const QString who = _removed->label();
        _removedText->setText(l.contactRemoved(who));
        _undo->setText(l.undoButton());
        _undo->setAccessibleName(l.undoRemoveName(who));
    }

    _empty->setVisible(shown.isEmpty());
    _empty->setText(contacts.isEmpty() ? l.contactsEmpty() : l.contactsNoMatch());
}

void Contacts::_orderTabs()
{
    // Reading order: the header, the folder chips, then each row's Connect followed by its menu.
    QList<QWidget*> chain{_search, _filter, _add};
    for (int i = 0; i < _chipLayout->count(); ++i)
        if (QWidget* chip = _chipLayout->itemAt(i)->widget())
            chain.append(chip);
    chain.append(_undo);
    for (ContactRow* row : std::as_const(_shownRows)) {
        const QString id = row->objectName().mid(int(std::size("contact-")) - 1);
        chain.append(row->findChild<QPushButton*>(QStringLiteral("contact-connect-") + id));
        chain.append(row->findChild<QToolButton*>(QStringLiteral("contact-menu-") + id));
    }
    chain.removeAll(nullptr);
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void Contacts::_rebuildChips(const QStringList& folders, bool anyWithoutFolder)
{
    const AppLocalizations& l = AppLocalizations::of(this);
    Chips chips{folders, anyWithoutFolder, _folderFilter, l.languageCode()};
    if (chips == _chipsShown)
        return;
    _chipsShown = std::move(chips);
    QString focused;
    if (QWidget* f = focusWidget(); f && _chips->isAncestorOf(f))
        focused = f->objectName();
    clearLayout(_chipLayout);
    _chips->setVisible(!folders.isEmpty());
    if (folders.isEmpty())
        return;
    auto add = [this](QToolButton* button, std::optional<QString> value) {
        connect(button, &QToolButton::clicked, this, [this, button, value] {
            // Choosing the selected chip again leaves it selected.
            button->setChecked(true);
            if (_folderFilter != value)
                setFolderFilter(value);
        });
        _chipLayout->addWidget(button);
    };
    add(chip(l.chipAll(), !_folderFilter, QStringLiteral("chip-all")), std::nullopt);
    for (const QString& folder : folders) {
        QToolButton* button = chip(QString(), _folderFilter == folder, QStringLiteral("chip-folder-") + folder);
        button->setIcon(nvIcon(NvIcon::folder, Nv::theme().onSurfaceVariant, 16));
        button->setText(button->fontMetrics().elidedText(folder, Qt::ElideRight, chipTextWidth));
        button->setAccessibleName(folder);
        if (button->text() != folder)
            button->setToolTip(folder);
        add(button, folder);
    }
    if (anyWithoutFolder)
        add(chip(l.chipNoFolder(), _folderFilter && _folderFilter->isEmpty(), QStringLiteral("chip-none")), QString());
    if (_folderFilter && !_folderFilter->isEmpty()) {
        QToolButton* menuButton = nvIconButton(NvIcon::more, Nv::theme().onSurfaceVariant);
        menuButton->setObjectName(QStringLiteral("folder-menu"));
        menuButton->setToolTip(l.folderMenuTooltip());
        menuButton->setAccessibleName(l.folderMenuTooltip());
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        QAction* rename = menu->addAction(l.renameFolder());
        rename->setObjectName(QStringLiteral("folder-rename"));
        QAction* ungroup = menu->addAction(l.ungroupFolder());
        ungroup->setObjectName(QStringLiteral("folder-ungroup"));
        connect(rename, &QAction::triggered, this, [this] { renameSelectedFolder(); });
        connect(ungroup, &QAction::triggered, this, [this] { ungroupSelectedFolder(); });
        menuButton->setMenu(menu);
        _chipLayout->addWidget(menuButton);
    }
    _chipLayout->addStretch(1);
    if (!focused.isEmpty()) {
        if (auto* again = _chips->findChild<QWidget*>(focused))
            again->setFocus();
    }
}

void Contacts::_buildFilterMenu()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    QMenu* menu = _filter->menu();
    menu->clear();
    auto* group = new QActionGroup(menu);
    auto entry = [&](const QString& text, const char* key, bool ticked, std::function<void()> choose) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(key));
        action->setCheckable(true);
        action->setChecked(ticked);
        connect(action, &QAction::triggered, this, std::move(choose));
        return action;
    };
    group->addAction(
        entry(l.filterAllSystems(), "filter-all", !_systemFilter, [this] { setSystemFilter(std::nullopt); }));
    group->addAction(entry(l.systemWindows(), "filter-windows", _systemFilter == Os::windows,
                           [this] { setSystemFilter(Os::windows); }));
    group->addAction(
        entry(l.systemMac(), "filter-mac", _systemFilter == Os::macos, [this] { setSystemFilter(Os::macos); }));
    group->addAction(
        entry(l.systemLinux(), "filter-linux", _systemFilter == Os::linuxOs, [this] { setSystemFilter(Os::linuxOs); }));
    if (_online) {
        menu->addSeparator();
        entry(l.filterOnlineOnly(), "filter-online", _onlineOnly, [this] { setOnlineOnly(!_onlineOnly); });
    }
}

void Contacts::edit(const std::optional<Contact>& contact)
{
    // When adding, the contact lands in the folder being viewed.
    std::optional<QString> initialFolder;
    if (!contact && _folderFilter && !_folderFilter->isEmpty())
        initialFolder = _folderFilter;
    QPointer<Contacts> self(this);
    ContactEditor::open(this, contact, initialFolder, _store.folders(), [self](std::optional<Contact> result) {
        if (self && result)
            self->_store.saveContact(*result);
    });
}

void Contacts::renameSelectedFolder()
{
    if (!_folderFilter || _folderFilter->isEmpty())
        return;
    const QString old = *_folderFilter;
    QPointer<Contacts> self(this);
    FolderNameDialog::open(this, old, [self, old](std::optional<QString> name) {
        if (!self || !name)
            return;
        // Keep showing the folder under its new name (set first: the store notifies at once).
        self->_folderFilter = *name;
        self->_store.renameFolder(old, *name);
        self->refresh();
    });
}

void Contacts::ungroupSelectedFolder()
{
    if (!_folderFilter || _folderFilter->isEmpty())
        return;
    _store.renameFolder(*_folderFilter, std::nullopt);
    refresh();
}

void Contacts::connectTo(const QString& number)
{
    // Always enabled: what follows (request, waiting, refusal) is the session's.
    if (_onConnect)
        _onConnect(number);
}

void Contacts::remove(const QString& number)
{
    // At once, without asking: it is said that it was removed, and Undo above the list (which
    // takes the keyboard) puts it back.
    std::optional<Contact> removed;
    for (const Contact& c : _store.contacts())
        if (c.id == number && !removed)
            removed = c;
    if (!removed)
        return;
    _removed = removed;
    _store.removeContact(number);
    refresh();
    _removedRow->show();
    _undo->setFocus(Qt::OtherFocusReason);
    announce(this, AppLocalizations::of(this).contactRemoved(removed->label()));
}

void Contacts::undoRemove()
{
    const std::optional<Contact> removed = std::exchange(_removed, std::nullopt);
    _removedRow->hide();
    if (!removed)
        return;
    bool savedAgain = false;
    for (const Contact& c : _store.contacts())
        savedAgain = savedAgain || c.id == removed->id;
    if (!savedAgain)
        _store.saveContact(*removed);
    refresh();
    // The keyboard goes to the contact that came back, else to the search.
    QWidget* next = _search;
    if (ContactRow* row = _rowById.value(removed->id))
        if (auto* button = row->findChild<QPushButton*>(QStringLiteral("contact-connect-") + removed->id))
            next = button;
    next->setFocus(Qt::OtherFocusReason);
}

} // namespace nevlor
