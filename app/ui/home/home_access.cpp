#include "home_access.h"

#include "app/l10n/app_localizations.h"
#include "app/session/session.h"
#include "app/ui/contacts/number_formatter.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nevlor {

// ---- HomeAccess -------------------------------------------------------------------------

HomeAccess::HomeAccess(Session& session, QWidget* parent)
    : HomeAccess(session, new QLineEdit, nvButton(NvButton::filled), parent)
{}

HomeAccess::HomeAccess(Session& session, QLineEdit* field, QPushButton* connect, QWidget* parent)
    : HomeSide(Tone::light, field, connect, {}, parent)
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
    QObject::connect(_number, &QLineEdit::returnPressed, this, [this] { _request(); });
    QObject::connect(_connect, &QPushButton::clicked, this, [this] { _request(); });
    // A refused number's message goes once the person edits it.
    QObject::connect(_number, &QLineEdit::textEdited, this, [this] {
        if (!_edited && _session.phase == Phase::invalidNumber) {
            _edited = true;
            refresh();
        }
    });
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
    // Beside Connect, so that the panel keeps its height: why the number cannot be used.
    _error = nvParagraph(Nv::Text::bodySmall, "error");
    _error->setObjectName(QStringLiteral("access-error"));
    _error->hide();
    buttons->addWidget(_error, 100);
    buttons->addStretch(1);
    lines->addLayout(buttons);
    _waiting = nvParagraph(Nv::Text::bodyMedium, "muted");
    _waiting->setObjectName(QStringLiteral("access-waiting"));
    // Its line is kept while hidden, so that the panel does not move when a request starts waiting.
    QSizePolicy keep = _waiting->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _waiting->setSizePolicy(keep);
    _waiting->setMinimumHeight(_waiting->fontMetrics().height());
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
    // A number the session refused marks the field (its border and the reason under it, also its
    // description), until the number is edited.
    const bool invalid = _session.phase == Phase::invalidNumber && !_edited;
    const QString reason = invalid ? phaseText(l, Phase::invalidNumber) : QString();
    setInvalid(_number, invalid, reason);
    if (_number->property("nvError").toString() != (invalid ? u"true" : u"false"))
        Nv::tag(_number, "nvError", invalid ? "true" : "false");
    _error->setText(reason);
    _error->setVisible(invalid);
    // The keyboard stays with the request: from a Connect that can no longer be pressed, to the withdrawal.
    if (waiting && _connect->hasFocus())
        _withdraw->setFocus(Qt::OtherFocusReason);
}

void HomeAccess::_request()
{
    // The field's text goes as typed: the session drops the spaces and checks the number.
    _edited = false;
    _session.requestAccess(_number->text());
}

} // namespace nevlor
