#include "home.h"

#include "app/l10n/app_localizations.h"
#include "app/session/session.h"
#include "app/ui/contacts/contacts.h"
#include "app/ui/contacts/number_formatter.h"
#include "app/ui/home/my_number.h"
#include "app/ui/store/store.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nevlor {

namespace {

// Beneath the status line while the server cannot be reached: why, with the address tried.
QString serverProblemText(const AppLocalizations& l, SignalLink::Problem problem, const QString& url)
{
    switch (problem) {
    case SignalLink::Problem::none: return QString();
    case SignalLink::Problem::notFound: return l.serverNotFound(url);
    case SignalLink::Problem::refused: return l.serverRefused(url);
    case SignalLink::Problem::secure: return l.serverSecureFailed(url);
    case SignalLink::Problem::noAnswer: return l.serverNoAnswer(url);
    case SignalLink::Problem::notNevlor: return l.serverNotNevlor(url);
    case SignalLink::Problem::unreachable: return l.serverUnreachable(url);
    }
    return QString();
}

constexpr int sideMaxWidth = 460;
constexpr int sideMargin = 28;
constexpr int fieldBoxHeight = 72;
constexpr int explanationMaxWidth = 720;

QPixmap statusDot(bool online, qreal dpr)
{
    const Nv::Theme& t = Nv::theme();
    QPixmap pixmap(QSize(12, 12) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (online) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.ok);
    } else {
        p.setPen(QPen(t.onSurfaceVariant, 1.5));
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return pixmap;
}

} // namespace

bool isOnlinePhase(Phase phase) { return phase != Phase::connecting && phase != Phase::serverDown; }

// ---- HomeSetup --------------------------------------------------------------------------

HomeSetup::HomeSetup(std::function<void()> onSetup, QWidget* parent)
    : QFrame(parent)
    , _onSetup(std::move(onSetup))
{
    setObjectName(QStringLiteral("setup-banner"));
    setProperty("nvPanel", QStringLiteral("band"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(nvPixmap(NvIcon::warning, Nv::theme().warning, 22, devicePixelRatioF()));
    row->addWidget(icon);
    _text = nvParagraph(Nv::Text::titleMedium);
    row->addWidget(_text, 1);
    _button = nvButton(NvButton::filled);
    _button->setObjectName(QStringLiteral("setup"));
    row->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        if (auto run = _onSetup)
            run();
    });
}

void HomeSetup::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    _text->setText(l.setupBanner());
    _button->setText(l.setupButton());
}

// ---- InlineLinkText ---------------------------------------------------------------------

// A wrapped text whose link follows on its last line when it fits there, else on a line of its
// own. The link is a real button, announced as a link, so it works with the keyboard.
class InlineLinkText : public QWidget {
public:
    InlineLinkText(QLabel* text, QPushButton* link, QWidget* parent = nullptr)
        : QWidget(parent)
        , _text(text)
        , _link(link)
    {
        _text->setParent(this);
        _link->setParent(this);
        _text->setWordWrap(true);
        _text->setContentsMargins(0, 0, 0, 0);
        _text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void changed()
    {
        updateGeometry();
        place(width());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return const_cast<InlineLinkText*>(this)->place(width, false); }
    QSize sizeHint() const override { return {sideMaxWidth, heightForWidth(sideMaxWidth)}; }
    QSize minimumSizeHint() const override { return {60, heightForWidth(std::max(60, width()))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // Lays out the text at `width`; places the children when `move`; returns the height.
    int place(int width, bool move = true)
    {
        width = std::max(1, width);
        QTextLayout layout(_text->text(), _text->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        const QFontMetricsF metrics(_text->font());
        qreal y = 0, lastWidth = 0, lastTop = 0, lastHeight = metrics.height();
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            lastTop = y;
            lastWidth = line.naturalTextWidth();
            lastHeight = line.height();
            y += line.height();
        }
        layout.endLayout();
        int textHeight = static_cast<int>(std::ceil(y));
        int height = textHeight;
        if (_link->isVisibleTo(this)) {
            const QSize link = _link->sizeHint();
            const int gap = 6;
            QPoint at;
            if (textHeight > 0 && lastWidth + gap + link.width() <= width) {
                at = QPoint(static_cast<int>(std::ceil(lastWidth)) + gap,
                            static_cast<int>(lastTop + (lastHeight - link.height()) / 2));
            } else {
                at = QPoint(0, textHeight + 2);
                height = textHeight + 2 + link.height();
            }
            height = std::max(height, at.y() + link.height());
            if (move)
                _link->setGeometry(QRect(at, link));
        }
        if (move)
            _text->setGeometry(0, 0, width, textHeight);
        return height;
    }

    QLabel* _text;
    QPushButton* _link;
};

// ---- HomeSide ---------------------------------------------------------------------------

HomeSide::HomeSide(bool dark, QWidget* field, QWidget* action, std::function<void()> onLink, QWidget* parent)
    : QFrame(parent)
    , _onLink(std::move(onLink))
{
    setProperty("nvPanel", dark ? QStringLiteral("dark") : QStringLiteral("light"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = nvScrollArea();
    outer->addWidget(_scroll);

    QVBoxLayout* c = nvCentredColumn(_scroll, QMargins(sideMargin, 20, sideMargin, 20), sideMaxWidth);
    _area = _scroll->widget();
    _column = c->parentWidget();
    _title = nvLabel(Nv::Text::titleLarge, dark ? "onDark" : nullptr);
    _title->setWordWrap(true);
    c->addWidget(_title);
    c->addSpacing(6);
    _text = nvLabel(Nv::Text::bodyMedium, dark ? "onDarkMuted" : "muted");
    _link = nvButton(NvButton::link);
    _link->setObjectName(QStringLiteral("link"));
    announceAsLink(_link);
    _link->hide();
    _textWithLink = new InlineLinkText(_text, _link);
    _textWithLink->setMinimumHeight(42);
    c->addWidget(_textWithLink);
    c->addSpacing(10);
    field->setParent(c->parentWidget());
    field->setFixedHeight(fieldBoxHeight);
    c->addWidget(field);
    c->addSpacing(14);
    c->addWidget(action, 0, Qt::AlignLeft);
    connect(_link, &QPushButton::clicked, this, [this] {
        if (auto run = _onLink)
            run();
    });
}

void HomeSide::setTexts(const QString& title, const QString& text, const std::optional<QString>& link)
{
    _title->setText(title);
    _text->setText(text);
    _link->setVisible(link.has_value());
    if (link)
        _link->setText(*link);
    static_cast<InlineLinkText*>(_textWithLink)->changed();
    _fitNatural();
}

void HomeSide::setNatural(bool natural)
{
    _natural = natural;
    _scroll->setVerticalScrollBarPolicy(natural ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // In the narrow layout the panels share the list's column, so that all three have the same edges.
    _column->setMaximumWidth(natural ? Home::narrowColumnMaxWidth : sideMaxWidth);
    const int margin = natural ? Home::narrowMargin : sideMargin;
    _area->layout()->setContentsMargins(margin, 20, margin, 20);
    if (!natural)
        setMinimumHeight(0);
    _fitNatural();
}

void HomeSide::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _fitNatural();
}

void HomeSide::_fitNatural()
{
    // In the narrow layout the panel takes the height its content needs at its width.
    if (!_natural || width() <= 0)
        return;
    _area->layout()->activate();
    const int needed = _area->hasHeightForWidth() ? _area->heightForWidth(width()) : _area->sizeHint().height();
    if (needed != minimumHeight())
        setMinimumHeight(needed);
}

// ---- HomeAccess -------------------------------------------------------------------------

HomeAccess::HomeAccess(Session& session, QWidget* parent)
    : HomeAccess(session, new QLineEdit, nvButton(NvButton::filled), parent)
{}

HomeAccess::HomeAccess(Session& session, QLineEdit* field, QPushButton* connect, QWidget* parent)
    : HomeSide(false, field, connect, {}, parent)
    , _session(session)
    , _number(field)
    , _connect(connect)
{
    setObjectName(QStringLiteral("access"));
    _number->setObjectName(QStringLiteral("peer-id"));
    QFont digits = Nv::digits(Nv::font(Nv::Text::headlineMedium));
    digits.setPixelSize(30);
    _number->setFont(digits);
    _number->setTextMargins(8, 0, 8, 0);
    NumberFormatter::attach(_number);
    _connect->setObjectName(QStringLiteral("connect"));
    _connect->setMinimumWidth(160);
    // The field's text goes as typed: the session drops the spaces and checks the number.
    QObject::connect(_number, &QLineEdit::returnPressed, this, [this] { _session.requestAccess(_number->text()); });
    QObject::connect(_connect, &QPushButton::clicked, this, [this] { _session.requestAccess(_number->text()); });
    _number->setProperty("nvAutofocus", true); // takes the focus when the home screen is shown

    // Beside Connect, while waiting: for whom, and the withdrawal (a "bye" the other side handles).
    auto* row = new QWidget;
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    delete _connect->parentWidget()->layout()->replaceWidget(_connect, row); // the old item is ours to free
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(_connect);
    _withdraw = nvButton(NvButton::text);
    _withdraw->setObjectName(QStringLiteral("access-withdraw"));
    buttons->addWidget(_withdraw);
    buttons->addStretch(1);
    lines->addLayout(buttons);
    _waiting = nvParagraph(Nv::Text::bodyMedium, "muted");
    _waiting->setObjectName(QStringLiteral("access-waiting"));
    lines->addWidget(_waiting);
    QObject::connect(_withdraw, &QPushButton::clicked, this, [this] {
        if (_session.phase == Phase::waiting)
            _session.hangUp();
    });
}

void HomeAccess::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    setTexts(l.accessTitle(), l.accessText());
    _number->setPlaceholderText(l.numberHint());
    _number->setAccessibleName(l.accessNumberLabel());
    _connect->setText(l.connectButton());
    _connect->setEnabled(_session.phase != Phase::waiting);
    const bool waiting = _session.phase == Phase::waiting && _session.peerId;
    const bool withdrawHadFocus = _withdraw->hasFocus();
    _waiting->setVisible(waiting);
    _withdraw->setVisible(waiting);
    // A withdrawal gone (withdrawn, answered) gives the keyboard back to Connect, never onwards.
    if (!waiting && withdrawHadFocus)
        _connect->setFocus(Qt::OtherFocusReason);
    _withdraw->setText(l.withdrawButton());
    _withdraw->setAccessibleName(l.withdrawButton());
    if (waiting)
        _waiting->setText(l.accessWaiting(fmtId(*_session.peerId)));
    // The withdrawal says for whom it waits; the footer announces the waiting.
    _withdraw->setAccessibleDescription(waiting ? _waiting->text() : QString());
    // A number the session refused marks the field, which tells why.
    const bool invalid = _session.phase == Phase::invalidNumber;
    setInvalid(_number, invalid, invalid ? phaseText(l, Phase::invalidNumber) : QString());
    // The keyboard stays with the request: from a Connect that can no longer be pressed, to the withdrawal.
    if (waiting && _connect->hasFocus())
        _withdraw->setFocus(Qt::OtherFocusReason);
}

// ---- HomeBlocked ------------------------------------------------------------------------

HomeBlocked::HomeBlocked(Store& store, QWidget* parent)
    : QWidget(parent)
    , _store(store)
{
    setObjectName(QStringLiteral("blocked"));
    auto* c = new QVBoxLayout(this);
    c->setContentsMargins(0, 20, 0, 0);
    c->setSpacing(6);
    _heading = nvLabel(Nv::Text::titleMedium);
    c->addWidget(_heading);
    _explanation = nvParagraph(Nv::Text::bodySmall, "muted");
    _explanation->setMaximumWidth(explanationMaxWidth);
    // In a row of its own, so that its height is measured at the width it gets (at most its maximum),
    // not at the list's: measured wider it would take fewer lines than it shows, and squeeze the rows.
    auto* explanationRow = new QHBoxLayout;
    explanationRow->addWidget(_explanation, 1);
    explanationRow->addStretch(0);
    c->addLayout(explanationRow);
    // The numbers, read as a list.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("blocked-list"));
    setAccessibleRole(list, QAccessible::List);
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    c->addWidget(list);
}

void HomeBlocked::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    const QStringList blocked = _store.blocked();
    setVisible(!blocked.isEmpty());
    _heading->setText(l.blockedHeading());
    _explanation->setText(l.blockedExplanation());
    if (blocked == _shown && l.languageCode() == _language)
        return;
    QString focused;
    if (QWidget* f = focusWidget(); f && isAncestorOf(f))
        focused = f->objectName();
    _shown = blocked;
    _language = l.languageCode();
    clearLayout(_rows);
    // The numbers' column is as wide as the widest of them, so that the Unblock buttons line up
    // whatever the font's figures are like.
    const QFontMetrics digits(Nv::digits(Nv::font(Nv::Text::bodyLarge)));
    int numberWidth = 0;
    for (const QString& number : blocked)
        numberWidth = std::max(numberWidth, digits.horizontalAdvance(fmtId(number)));
    for (const QString& number : blocked) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("blocked-") + number);
        setAccessibleRole(row, QAccessible::ListItem);
        row->setAccessibleName(fmtId(number));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        // The row keeps the height its button needs; the list around it scrolls instead of squeezing it.
        h->setSizeConstraint(QLayout::SetFixedSize);
        QLabel* shown = nvLabel(Nv::Text::bodyLarge);
        shown->setFont(Nv::digits(Nv::font(Nv::Text::bodyLarge)));
        shown->setText(fmtId(number));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setMinimumWidth(numberWidth);
        h->addWidget(shown, 0, Qt::AlignVCenter);
        h->addSpacing(12);
        QPushButton* unblock = nvButton(NvButton::text);
        unblock->setObjectName(QStringLiteral("unblock-") + number);
        unblock->setText(l.unblockButton());
        unblock->setAccessibleName(l.unblockButton() + QStringLiteral(" ") + fmtId(number));
        connect(unblock, &QPushButton::clicked, this, [this, number] { _store.unblock(number); });
        h->addWidget(unblock, 0, Qt::AlignVCenter);
        h->addStretch(1);
        _rows->addWidget(row);
    }
    if (!focused.isEmpty()) {
        if (auto* again = findChild<QWidget*>(focused))
            again->setFocus();
    }
}

// ---- HomeFooter -------------------------------------------------------------------------

HomeFooter::HomeFooter(Store& store, QWidget* parent)
    : QFrame(parent)
    , _store(store)
{
    setObjectName(QStringLiteral("footer"));
    setProperty("nvPanel", QStringLiteral("band"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 4, 16, 4);
    row->setSpacing(10);
    _dot = new QLabel;
    _dot->setObjectName(QStringLiteral("status-dot"));
    _dot->setFixedSize(12, 12);
    row->addWidget(_dot);
    _status = nvParagraph(Nv::Text::bodyMedium);
    _status->setObjectName(QStringLiteral("status"));
    setAccessibleRole(_status, QAccessible::StatusBar);
    _status->setMinimumWidth(40);
    _reason = nvParagraph(Nv::Text::bodySmall, "muted");
    _reason->setObjectName(QStringLiteral("status-reason"));
    _reason->setMinimumWidth(40);
    _reason->hide();
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(_status);
    lines->addWidget(_reason);
    row->addLayout(lines, 1);
    _reconnect = nvButton(NvButton::text);
    _reconnect->setObjectName(QStringLiteral("reconnect"));
    row->addWidget(_reconnect);
    _permissions = nvButton(NvButton::text);
    _permissions->setObjectName(QStringLiteral("permissions-button"));
    row->addWidget(_permissions);
    _language = new QToolButton;
    _language->setObjectName(QStringLiteral("language"));
    setAccessibleRole(_language, QAccessible::ButtonMenu);
    _language->setProperty("nvButton", QStringLiteral("text"));
    _language->setCursor(Qt::PointingHandCursor);
    _language->setFocusPolicy(Qt::StrongFocus);
    _language->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _language->setIcon(nvIcon(NvIcon::language, Nv::theme().primary, 18));
    _language->setPopupMode(QToolButton::InstantPopup);
    _languageMenu = new QMenu(_language);
    _languageMenu->setObjectName(QStringLiteral("language-menu"));
    _language->setMenu(_languageMenu);
    row->addWidget(_language);
    connect(_languageMenu, &QMenu::aboutToShow, this, [this] { _buildLanguageMenu(); });
    connect(_permissions, &QPushButton::clicked, this, [this] {
        if (auto run = _onPermissions)
            run();
    });
    connect(_reconnect, &QPushButton::clicked, this, [this] {
        if (auto run = _onReconnect)
            run();
    });
}

void HomeFooter::set(Phase phase, const std::optional<QString>& notice, bool setupNeeded,
                     std::function<void()> onPermissions, std::function<void()> onReconnect, const QString& reason)
{
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool online = isOnlinePhase(phase);
    _dot->setPixmap(statusDot(online, devicePixelRatioF()));
    _dot->setAccessibleName(online ? l.statusOnline() : l.statusOffline());
    _dot->setProperty("online", online);
    QString text;
    if (notice)
        text = *notice;
    else if (phase == Phase::ready && setupNeeded)
        text = l.footerNotSetUp();
    else
        text = phaseText(l, phase);
    setLiveText(_status, text);
    setLiveText(_reason, reason);
    _reason->setVisible(!reason.isEmpty());
    _onReconnect = std::move(onReconnect);
    _reconnect->setVisible(static_cast<bool>(_onReconnect));
    _reconnect->setText(l.reconnectButton());
    _onPermissions = std::move(onPermissions);
    _permissions->setVisible(static_cast<bool>(_onPermissions));
    _permissions->setText(l.permissionsButton());
    _language->setText(l.languageMenu());
    _language->setToolTip(l.languageMenu());
    _language->setAccessibleName(l.languageMenu());
    _languageMenu->setAccessibleName(l.languageMenu());
    _languageMenu->setWindowTitle(l.languageMenu());
}

void HomeFooter::_buildLanguageMenu()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    _languageMenu->clear();
    auto* group = new QActionGroup(_languageMenu);
    const QString current = _store.language().value_or(QString());
    const struct {
        QString text;
        QString value;
        const char* key;
    } entries[] = {
        {l.languageSystem(), QString(), "lang-system"},
        {l.languagePortuguese(), QStringLiteral("pt"), "lang-pt"},
        {l.languageEnglish(), QStringLiteral("en"), "lang-en"},
    };
    for (const auto& entry : entries) {
        QAction* action = _languageMenu->addAction(entry.text);
        action->setObjectName(QLatin1String(entry.key));
        action->setCheckable(true);
        action->setChecked(entry.value == current);
        group->addAction(action);
        const QString value = entry.value;
        // Choosing the entry in force still writes the store.
        connect(action, &QAction::triggered, this,
                [this, value] { _store.setLanguage(value.isEmpty() ? std::nullopt : std::optional<QString>(value)); });
    }
}

// ---- Home -------------------------------------------------------------------------------

Home::Home(Session& session, Store& store, HomeInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _session(session)
    , _store(store)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("home"));
    setProperty("nvPage", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    _setup = new HomeSetup([this] {
        if (auto run = _inputs.onPermissions)
            run();
    });
    page->addWidget(_setup);

    _myNumber = new MyNumber(_session.myId, {});
    _access = new HomeAccess(_session);
    _listHolder = new QWidget(this);
    auto* listLayout = new QVBoxLayout(_listHolder);
    listLayout->setSpacing(0);
    _contacts = new Contacts(
        _store, [this](const QString& number) { _session.requestAccess(number); }, std::nullopt, _listHolder);
    _blocked = new HomeBlocked(_store, _listHolder);
    listLayout->addWidget(_contacts);
    listLayout->addWidget(_blocked);
    _footer = new HomeFooter(_store);

    // Wide: the two panels side by side, a divider, then the list (scrolling) below.
    _wideBody = new QWidget;
    auto* wide = new QVBoxLayout(_wideBody);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    _topRow = new QWidget;
    _topRow->setObjectName(QStringLiteral("top-row"));
    auto* top = new QHBoxLayout(_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    wide->addWidget(_topRow);
    wide->addWidget(nvLine());
    QScrollArea* lower = nvScrollArea();
    lower->setObjectName(QStringLiteral("lower"));
    auto* lowerArea = new QWidget;
    _lowerContent = new QVBoxLayout(lowerArea);
    _lowerContent->setContentsMargins(0, 0, 0, 0);
    _lowerContent->setSpacing(0);
    _lowerContent->addStretch(1);
    lower->setWidget(lowerArea);
    wide->addWidget(lower, 1);

    // Narrow: everything in one scrolling column.
    _narrowBody = nvScrollArea();
    _narrowBody->setObjectName(QStringLiteral("narrow"));
    auto* narrowArea = new QWidget;
    _narrowContent = new QVBoxLayout(narrowArea);
    _narrowContent->setContentsMargins(0, 0, 0, 0);
    _narrowContent->setSpacing(0);
    // The list, at most the column's width with its margins, centred as the panels' columns are.
    _narrowListRow = new QHBoxLayout;
    _narrowListRow->addStretch(0);
    _narrowListRow->addStretch(0);
    _narrowContent->addLayout(_narrowListRow);
    _narrowContent->addStretch(1);
    _narrowBody->setWidget(narrowArea);

    page->addWidget(_wideBody, 1);
    page->addWidget(_narrowBody, 1);
    page->addWidget(_footer);

    // The control that gets the keyboard is scrolled into view, however it got it.
    connect(qApp, &QApplication::focusChanged, this, [this, lower](QWidget*, QWidget* now) {
        if (!now)
            return;
        if (_narrowBody->isVisible() && _narrowBody->widget()->isAncestorOf(now))
            _narrowBody->ensureWidgetVisible(now, 16, 16);
        else if (lower->isVisible() && lower->widget()->isAncestorOf(now))
            lower->ensureWidgetVisible(now, 16, 16);
    });
    // Arranged for the width it is about to get, before the list is filled: moving a filled list
    // into the other arrangement later re-styles every row.
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    _arrange(width >= wideFrom);
    refresh();
}

Home::~Home() = default;

void Home::setInputs(HomeInputs inputs)
{
    _inputs = std::move(inputs);
    refresh();
}

void Home::refresh()
{
    _setup->setVisible(_inputs.setupNeeded);
    _setup->refresh();
    _myNumber->setMyId(_session.myId);
    _myNumber->setOnSetup(_inputs.setupNeeded ? _inputs.onPermissions : std::function<void()>());
    _access->refresh();
    const bool online = isOnlinePhase(_session.phase);
    _contacts->setOnline(online ? std::optional<QSet<QString>>(_session.online) : std::nullopt);
    _blocked->refresh();
    const AppLocalizations& l = AppLocalizations::of(this);
    std::optional<QString> notice = _inputs.notice;
    std::function<void()> onReconnect;
    if (_session.notice == SignalNotice::inUseElsewhere) {
        notice = notice.value_or(l.inUseElsewhereNotice());
        onReconnect = [this] { _session.reconnect(); };
    } else if (_session.notice == SignalNotice::numberChanged) {
        notice = notice.value_or(l.numberChangedNotice());
    }
    QString reason;
    if (_session.phase == Phase::serverDown && !notice)
        reason = serverProblemText(l, _session.serverProblem(), _session.serverUrl());
    _footer->set(_session.phase, notice, _inputs.setupNeeded,
                 _inputs.showPermissions ? _inputs.onPermissions : std::function<void()>(), std::move(onReconnect),
                 reason);
    _orderTabs();
}

void Home::_orderTabs()
{
    // Tab follows the screen: the pieces from top to bottom, each in its own order. Rows built
    // later (the blocked numbers, the contacts) would otherwise come where they were created.
    QList<QWidget*> chain;
    for (QWidget* piece : std::initializer_list<QWidget*>{_setup, _myNumber, _access, _contacts, _blocked, _footer})
        for (QWidget* w = piece->nextInFocusChain(); w != piece; w = w->nextInFocusChain()) {
            if (chain.size() > 4096)
                break;
            if (piece->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !chain.contains(w))
                chain.append(w);
        }
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void Home::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _arrange(event->size().width() >= wideFrom);
    _topRow->setFixedHeight(std::min(event->size().height() / 2, topRowMaxHeight));
    if (_wide) {
        // On a very wide window the list keeps a comfortable reading width, centred.
        const int side = std::max(32, (event->size().width() - listMaxWidth) / 2);
        _listHolder->layout()->setContentsMargins(side, 20, side, 24);
    }
}

void Home::_arrange(bool wide)
{
    if (_arranged && wide == _wide)
        return;
    QWidget* focused = focusWidget();
    _arranged = true;
    _wide = wide;
    // Moving a widget into another layout takes it out of the one it was in.
    if (wide) {
        auto* top = static_cast<QHBoxLayout*>(_topRow->layout());
        top->addWidget(_myNumber, 1);
        top->addWidget(_access, 1);
        _myNumber->setNatural(false);
        _access->setNatural(false);
        _lowerContent->insertWidget(0, _listHolder);
        _listHolder->setMaximumWidth(QWIDGETSIZE_MAX);
        const int side = std::max(32, (width() - listMaxWidth) / 2);
        _listHolder->layout()->setContentsMargins(side, 20, side, 24);
    } else {
        _narrowContent->insertWidget(0, _myNumber);
        _narrowContent->insertWidget(1, _access);
        _myNumber->setNatural(true);
        _access->setNatural(true);
        _narrowListRow->insertWidget(1, _listHolder, 1);
        _listHolder->setMaximumWidth(narrowColumnMaxWidth + 2 * narrowMargin);
        _listHolder->layout()->setContentsMargins(narrowMargin, 20, narrowMargin, 24);
    }
    _wideBody->setVisible(wide);
    _narrowBody->setVisible(!wide);
    _myNumber->show();
    _access->show();
    _listHolder->show();
    if (focused && isAncestorOf(focused))
        focused->setFocus();
}

} // namespace nevlor
