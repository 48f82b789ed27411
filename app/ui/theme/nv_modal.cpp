#include "nv_modal.h"
#include "nv_accessible.h"
#include "nv_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace nevlor {

namespace {

// The widget that modals cover: the nearest ancestor marked as their host, else the window.
QWidget* modalHost(QWidget* anchor)
{
    for (QWidget* w = anchor; w; w = w->parentWidget()) {
        if (w->property("nvModalHost").toBool())
            return w;
    }
    return anchor->window();
}

} // namespace

NvModal::NvModal(QWidget* anchor, int cardWidth, Kind kind)
    : QWidget(modalHost(anchor))
    , _kind(kind)
    , _cardWidth(cardWidth)
{
    // A modal whose opener goes away closes without a result, and without calling back into
    // the opener (it is half destroyed when QWidget announces it).
    connect(anchor, &QObject::destroyed, this, [this] {
        _openerGone = true;
        finish(false);
    });
    setObjectName(QStringLiteral("nv-modal"));
    setAttribute(Qt::WA_NoMousePropagation);
    _card = new QFrame(this);
    // Before anything that tells assistive technology: what the card is.
    setAccessibleRole(_card, kind == Kind::consent ? QAccessible::AlertMessage : QAccessible::Dialog);
    _card->setProperty("nvPanel", QStringLiteral("card"));
    _card->setAttribute(Qt::WA_StyledBackground);
    auto* cardLayout = new QVBoxLayout(_card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    cardLayout->setSpacing(0);
    _header = new QVBoxLayout;
    _header->setContentsMargins(0, 0, 0, 0);
    _header->setSpacing(0);
    cardLayout->addLayout(_header);
    _scroll = nvScrollArea();
    cardLayout->addWidget(_scroll);
    auto* inner = new QWidget;
    _content = new QVBoxLayout(inner);
    _content->setContentsMargins(24, 24, 24, 8);
    _content->setSpacing(12);
    _scroll->setWidget(inner);
    _footer = new QHBoxLayout;
    _footer->setContentsMargins(24, 12, 24, 20);
    _footer->setSpacing(8);
    cardLayout->addLayout(_footer);
    refitAfterLayout(inner, [this] { _fit(); });
    parentWidget()->installEventFilter(this);
    hide();
}

NvModal::~NvModal()
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

void NvModal::open(QWidget* first, Focus when)
{
    _returnFocus = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    _fit();
    show();
    raise();
    if (!first) {
        const auto children = _card->findChildren<QWidget*>();
        for (QWidget* w : children) {
            if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                first = w;
                break;
            }
        }
    }
    if (!first)
        return;
    if (when == Focus::now)
        first->setFocus(Qt::PopupFocusReason);
    else
        QTimer::singleShot(0, first, [first] { first->setFocus(Qt::OtherFocusReason); });
}

void NvModal::finish(bool accepted)
{
    if (_finished)
        return;
    _finished = true;
    hide();
    // The keyboard goes back to where it was when the dialog opened (the add button, a menu's
    // button), unless that is gone.
    if (_returnFocus && !_openerGone && _returnFocus->isVisible() && _returnFocus->isEnabled())
        _returnFocus->setFocus(Qt::PopupFocusReason);
    QPointer<NvModal> self(this);
    Q_EMIT finished(accepted);
    if (self)
        deleteLater();
}

void NvModal::closeAll(QWidget* host)
{
    if (!host)
        return;
    for (NvModal* modal : host->findChildren<NvModal*>(QString(), Qt::FindDirectChildrenOnly))
        if (modal->_kind == Kind::dialog)
            modal->finish(false);
}

bool NvModal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _fit();
    }
    return QWidget::eventFilter(watched, event);
}

void NvModal::_fit()
{
    // As wide as the window allows up to the card's width, as high as the content up to the
    // window: on a low window the content scrolls between the header and the buttons, which stay.
    const int margin = _kind == Kind::consent ? 16 : 24;
    const int width = std::min(_cardWidth, std::max(200, this->width() - 2 * margin));
    _card->setFixedWidth(width);
    QWidget* inner = _scroll->widget();
    if (inner->layout())
        inner->layout()->activate();
    const int innerWidth = width - 2;
    const auto heightOf = [innerWidth](QLayout* layout) {
        if (layout->count() == 0)
            return 0;
        return layout->hasHeightForWidth() ? layout->heightForWidth(innerWidth) : layout->sizeHint().height();
    };
    const int fixed = heightOf(_header) + heightOf(_footer) + 2;
    const int wanted =
        (inner->hasHeightForWidth() ? inner->heightForWidth(innerWidth) : inner->sizeHint().height()) + fixed + 4;
    const int height = std::max(fixed, std::min(wanted, std::max(120, this->height() - 2 * margin)));
    _card->setFixedHeight(height);
    _card->move((this->width() - width) / 2, std::max(0, (this->height() - height) / 2));
    if (_kind == Kind::consent) {
        // What the header paints (the consent's dark warning band) follows the card's rounded corners.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, width, height), 10, 10);
        _card->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
}

void NvModal::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NvModal::mousePressEvent(QMouseEvent* event)
{
    // A consent is answered only with its buttons: a click on its barrier does nothing.
    if (_kind == Kind::dialog && !_card->geometry().contains(event->position().toPoint()))
        dismiss();
}

void NvModal::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), _kind == Kind::consent ? Nv::theme().barrierConsent : Nv::theme().barrier);
}

bool NvModal::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the card's controls only.
    QList<QWidget*> chain;
    for (QWidget* w = _card->nextInFocusChain(); w && w != _card; w = w->nextInFocusChain()) {
        if (_card->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
        if (chain.size() > 500)
            break;
    }
    if (chain.isEmpty())
        return true;
    int at = chain.indexOf(QApplication::focusWidget());
    at = at < 0 ? 0 : (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace nevlor
