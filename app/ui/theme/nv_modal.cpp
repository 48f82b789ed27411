#include "nv_modal.h"
#include "nv_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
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

NvModal::NvModal(QWidget* anchor, int cardWidth)
    : QWidget(modalHost(anchor))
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
    _card->setProperty("nvPanel", QStringLiteral("card"));
    _card->setAttribute(Qt::WA_StyledBackground);
    auto* cardLayout = new QVBoxLayout(_card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    cardLayout->setSpacing(0);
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

void NvModal::open(QWidget* first)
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
    if (first)
        first->setFocus(Qt::PopupFocusReason);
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
    const int margin = 24;
    const int width = std::min(_cardWidth, std::max(200, this->width() - 2 * margin));
    _card->setFixedWidth(width);
    QWidget* inner = _scroll->widget();
    if (inner->layout())
        inner->layout()->activate();
    const int innerWidth = width - 2;
    const int footer = _footer->count() ? _footer->sizeHint().height() : 0;
    const int wanted =
        (inner->hasHeightForWidth() ? inner->heightForWidth(innerWidth) : inner->sizeHint().height()) + footer + 6;
    const int height = std::min(wanted, std::max(120, this->height() - 2 * margin));
    _card->setFixedHeight(height);
    _card->move((this->width() - width) / 2, (this->height() - height) / 2);
}

void NvModal::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void NvModal::mousePressEvent(QMouseEvent* event)
{
    if (!_card->geometry().contains(event->position().toPoint()))
        finish(false);
}

void NvModal::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x10, 0x20, 0x2c, 120));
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
