#include "remote_view.h"

#include "app/input/key_table.h"
#include "app/l10n/app_localizations.h"
#include "app/session/clock.h"
#include "app/session/session.h"
#include "app/ui/remote_view/key_usage.h"
#include "app/ui/remote_view/pointer_mapping.h"
#include "app/ui/remote_view/video_area.h"
#include "app/ui/request/sas_check.h"
#include "app/ui/theme/nv_widgets.h"
#include "app/ui/widgets/elided_label.h"
#include "rtc/video_renderer.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace nevlor {

namespace {

// One wheel notch (120 eighths of a degree) scrolls 50 logical pixels; positive is down and right.
constexpr qreal pixelsPerNotch = 50.0;

// The physical modifier keys (left and right) that together give the keyboard back.
bool isControl(int usage) { return usage == 224 || usage == 228; }
bool isShift(int usage) { return usage == 225 || usage == 229; }
bool isAlt(int usage) { return usage == 226 || usage == 230; }

} // namespace

struct RemoteView::ClickState {
    ClickSeries series;
};

RemoteView::RemoteView(Session& session, QWidget* parent, std::function<QString()> remembered,
                       std::function<void(const QString&)> remember)
    : QWidget(parent)
    , _session(session)
    , _remembered(std::move(remembered))
    , _remember(std::move(remember))
    , _clicks(std::make_unique<ClickState>())
{
    const auto& theme = Nv::theme();
    setObjectName(QStringLiteral("remote-view"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("remote-bar"));
    bar->setAutoFillBackground(true);
    QPalette dark = bar->palette();
    dark.setColor(QPalette::Window, theme.dark);
    dark.setColor(QPalette::WindowText, theme.onDark);
    bar->setPalette(dark);
    _bar = new QHBoxLayout(bar);
    _bar->setContentsMargins(16, 6, 8, 6);
    _bar->setSpacing(16);

    _title = new ElidedLabel(bar);
    _title->setObjectName(QStringLiteral("remote-title"));
    _title->setFont(Nv::font(Nv::Text::titleMedium));
    _title->setColor(theme.onDark);
    _bar->addWidget(_title, 1);

    _stats = new ElidedLabel(bar);
    _stats->setObjectName(QStringLiteral("stats"));
    _stats->setFont(Nv::digits(Nv::font(Nv::Text::bodySmall)));
    _stats->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _stats->setColor(theme.onDarkMuted);
    _bar->addWidget(_stats, 2);

    // Reached by Tab once the keyboard is given back, as End is.
    _monitors = new QWidget(bar);
    _monitors->setObjectName(QStringLiteral("remote-monitors"));
    _monitorRow = new QHBoxLayout(_monitors);
    _monitorRow->setContentsMargins(0, 0, 0, 0);
    _monitorRow->setSpacing(4);
    _monitors->hide();
    _bar->addWidget(_monitors);

    _end = nvButton(NvButton::filled, bar);
    _end->setObjectName(QStringLiteral("remote-end"));
    // Reached by Tab once the keyboard is given back, never by a click: a click ends at once.
    _end->setFocusPolicy(Qt::TabFocus);
    connect(_end, &QPushButton::clicked, this, [this] { _session.hangUp(); });
    _bar->addWidget(_end);
    column->addWidget(bar);

    _hint = new QLabel(this);
    _hint->setObjectName(QStringLiteral("keys-hint"));
    _hint->setWordWrap(true);
    _hint->setFont(Nv::font(Nv::Text::bodySmall));
    _hint->setContentsMargins(16, 0, 16, 6);
    // The app's style sheet does not pass the bar's palette down: the colours are set here.
    _hint->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(theme.dark.name(), theme.onDarkMuted.name()));
    column->addWidget(_hint);

    _video = new VideoArea(this);
    _video->setFocusPolicy(Qt::StrongFocus);
    _video->installEventFilter(this);
    column->addWidget(_video, 1);

    connect(&_session, &Session::changed, this, &RemoteView::_refresh);
    if (_session.renderer) {
        connect(_session.renderer.get(), &rtc::VideoRenderer::frameArrived, this, &RemoteView::_pullFrame);
        _pullFrame();
    }
    _refresh();
}

// Shows the renderer's latest frame without copying its pixels: the image keeps the frame alive.
void RemoteView::_pullFrame()
{
    const rtc::VideoFrame frame = _session.renderer->latestFrame();
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) {
        _video->present(QImage());
        return;
    }
    auto* keep = new rtc::VideoFrame(frame);
    QImage image(
        frame.bits(), frame.width(), frame.height(), frame.stride(), QImage::Format_RGB32,
        [](void* held) { delete static_cast<rtc::VideoFrame*>(held); }, keep);
    _video->present(std::move(image));
}

RemoteView::~RemoteView()
{
    _video->removeEventFilter(this); // the picture's last focus-out comes after this view is gone
}

void RemoteView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        _refresh();
    QWidget::changeEvent(event);
}

// Re-reads the session: the title, the code line, the statistics; and takes the keyboard back.
void RemoteView::_refresh()
{
    const auto& texts = AppLocalizations::of(this);
    const QString who = _session.peerName ? *_session.peerName : fmtId(_session.peerId.value_or(QString()));
    _title->setText(texts.remoteTitle(who));
    _stats->setText(_session.relinking ? texts.relinkingNotice() : _session.statsLine);
    _end->setText(texts.endButton());
    _end->setAccessibleName(texts.endButton());
    _video->setWaitingText(texts.remoteWaiting());
    _video->setAccessibleName(texts.remoteTitle(who));
    _showKeyboardPlace();
    _showMonitors();

    const QString code = _session.sas.value_or(QString());
    if (code != _sasCode) {
        delete _sas;
        _sas = nullptr;
        _sasCode = code;
        if (!code.isEmpty()) {
            _sas = new SasCheck(code, true, _title->parentWidget());
            _bar->insertWidget(1, _sas, 2);
        }
    }
    // The picture takes the keyboard back at every change, unless the helper gave it to End. A
    // view on its way out (hidden, to be deleted) takes nothing: the home has the keyboard then.
    QWidget* focus = window()->focusWidget();
    if (isVisible() && (!focus || !isAncestorOf(focus)))
        _video->setFocus(Qt::OtherFocusReason);
}

void RemoteView::_showMonitors()
{
    const auto& texts = AppLocalizations::of(this);
    const std::vector<Monitor>& monitors = _session.monitors;
    // The monitor chosen last time for this contact, once the other computer lists it.
    if (!_rememberedAsked && !monitors.empty() && _remembered) {
        _rememberedAsked = true;
        const QString wanted = _remembered();
        const bool listed =
            wanted == QLatin1String(allMonitors) ||
            std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.id == wanted; });
        if (listed && monitors.size() > 1)
            _session.chooseMonitor(wanted);
    }
    if (monitors != _monitorsShown) {
        _monitorsShown = monitors;
        while (QLayoutItem* item = _monitorRow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        std::vector<QString> ids;
        for (const Monitor& monitor : monitors)
            ids.push_back(monitor.id);
        ids.push_back(QString::fromLatin1(allMonitors));
        for (const QString& id : ids) {
            auto* button = nvButton(NvButton::text, _monitors);
            button->setObjectName(QStringLiteral("remote-monitor-") + id);
            button->setProperty("nvOnDark", true);
            button->setProperty("monitor", id);
            button->setCheckable(true);
            button->setFocusPolicy(Qt::TabFocus);
            connect(button, &QPushButton::clicked, this, [this, id] {
                _session.chooseMonitor(id);
                if (_remember)
                    _remember(id);
                _showMonitors(); // the shown one stays checked until the other computer says otherwise
            });
            _monitorRow->addWidget(button);
        }
        // Tab from End goes through them, then to the picture.
        QWidget* before = _end;
        for (int i = 0; i < _monitorRow->count(); ++i) {
            QWidget* button = _monitorRow->itemAt(i)->widget();
            QWidget::setTabOrder(before, button);
            before = button;
        }
        _monitors->setVisible(monitors.size() > 1);
    }
    _monitors->setAccessibleName(texts.remoteMonitorsName());
    for (int i = 0; i < _monitorRow->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(_monitorRow->itemAt(i)->widget());
        if (!button)
            continue;
        const QString id = button->property("monitor").toString();
        const bool all = id == QLatin1String(allMonitors);
        button->setText(all ? texts.remoteMonitorsAll() : id);
        button->setAccessibleName(all ? texts.remoteMonitorsAllName() : texts.remoteMonitorName(id));
        button->setChecked(id == _session.monitorShown);
        // The one shown is underlined: a text button looks the same checked or not.
        QFont font = button->font();
        font.setUnderline(button->isChecked());
        button->setFont(font);
    }
}

void RemoteView::_showKeyboardPlace()
{
    const auto& texts = AppLocalizations::of(this);
    const QString hint = _video->hasFocus() ? texts.keysRemote() : texts.keysLocal();
    // Not announced: it repeats the description that a reader speaks with the focused control.
    _hint->setText(hint);
    _hint->setAccessibleName(hint);
    _video->setAccessibleDescription(texts.keysRemote());
    _end->setAccessibleDescription(texts.keysLocal());
}

void RemoteView::_releaseKeys()
{
    const auto held = std::exchange(_held, {});
    for (const auto& [physical, sent] : held)
        _session.sendInput(Json{{"t", "key"}, {"hid", sent}, {"down", false}});
}

std::optional<QPointF> RemoteView::_norm(QPointF position) const
{
    return normalisedPosition(position, _video->frameSize(), QSizeF(_video->size()));
}

void RemoteView::_mouse(const char* kind, QPointF position, Json extra)
{
    const auto p = _norm(position);
    if (!p)
        return;
    Json message = Json::object();
    message["t"] = kind;
    message["x"] = p->x();
    message["y"] = p->y();
    for (auto& [key, value] : extra.items())
        message[key] = value;
    _session.sendInput(message);
}

void RemoteView::_press(QMouseEvent* event)
{
    const QPointF at = event->position();
    const int buttons = int(event->buttons()) & 7;
    const int clicks = _clicks->series.press(Clock::instance().now(), at, buttons);
    _mouse("down", at, Json{{"b", buttonName(buttons)}, {"n", clicks}});
}

void RemoteView::_wheel(QWheelEvent* event)
{
    QPointF delta;
    if (!event->pixelDelta().isNull())
        delta = -QPointF(event->pixelDelta());
    else
        delta = -QPointF(event->angleDelta()) / 120.0 * pixelsPerNotch;
    _mouse("wheel", event->position(), Json{{"dx", delta.x()}, {"dy", delta.y()}});
}

bool RemoteView::_key(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return true;
    const int physical = usageFromNativeScanCode(event->nativeScanCode()) & 0xffff;
    const bool down = event->type() == QEvent::KeyPress;
    if (down) {
        // The way out: the last of Control, Alt and Shift is not sent; the others are released there.
        bool control = isControl(physical), shift = isShift(physical), alt = isAlt(physical);
        for (const auto& [held, sent] : _held) {
            control = control || isControl(held);
            shift = shift || isShift(held);
            alt = alt || isAlt(held);
        }
        if (control && shift && alt && (isControl(physical) || isShift(physical) || isAlt(physical))) {
            _end->setFocus(Qt::ShortcutFocusReason); // the picture's focus-out releases the held keys
            return true;
        }
        const int usage = remapModifier(physical, _session.peerMac);
        _held[physical] = usage;
        _session.sendInput(Json{{"t", "key"}, {"hid", usage}, {"down", true}});
        return true;
    }
    const auto held = _held.find(physical);
    if (held == _held.end())
        return true; // its press went elsewhere (to End, or before the picture had the keyboard)
    _session.sendInput(Json{{"t", "key"}, {"hid", held->second}, {"down", false}});
    _held.erase(held);
    return true;
}

bool RemoteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _video)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: _mouse("move", static_cast<QMouseEvent*>(event)->position()); return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // Qt's double click is a second press; the series counts it
        _press(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease: {
        const auto& series = _clicks->series;
        _mouse("up", static_cast<QMouseEvent*>(event)->position(),
               Json{{"b", buttonName(series.buttons())}, {"n", series.clicks()}});
        return true;
    }
    case QEvent::Wheel: _wheel(static_cast<QWheelEvent*>(event)); return true;
    case QEvent::ShortcutOverride: // keep every key from the app's own shortcuts
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return _key(static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (event->type() == QEvent::FocusOut)
            _releaseKeys(); // nothing stays pressed on the other computer
        // Later: a window that closes takes the focus away while its texts are going.
        QMetaObject::invokeMethod(this, &RemoteView::_showKeyboardPlace, Qt::QueuedConnection);
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nevlor
