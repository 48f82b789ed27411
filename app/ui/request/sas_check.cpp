#include "sas_check.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/theme/nv.h"

#include <QEvent>
#include <QPainter>

namespace nevlor {

SasCheck::SasCheck(QString code, bool light, QWidget* parent)
    : QWidget(parent)
    , _code(std::move(code))
    , _light(light)
{
    setObjectName(QStringLiteral("sas"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _retranslate();
}

QString SasCheck::text() const { return _codeRun + QStringLiteral("  ") + _requestRun; }

QFont SasCheck::_codeFont() const
{
    QFont f = Nv::digits(Nv::font(Nv::Text::bodyMedium));
    f.setWeight(QFont::Bold);
    return f;
}

QFont SasCheck::_requestFont() const { return Nv::font(Nv::Text::bodySmall); }

QString SasCheck::shownCode() const { return QFontMetrics(_codeFont()).elidedText(_codeRun, Qt::ElideRight, width()); }

QString SasCheck::shownRequest() const
{
    const int codeWidth = QFontMetrics(_codeFont()).horizontalAdvance(_codeRun);
    const int left = width() - codeWidth;
    if (left <= 0)
        return {};
    return QFontMetrics(_requestFont()).elidedText(QStringLiteral("  ") + _requestRun, Qt::ElideRight, left);
}

QSize SasCheck::sizeHint() const
{
    const QFontMetrics code(_codeFont());
    const QFontMetrics request(_requestFont());
    return {code.horizontalAdvance(_codeRun) + request.horizontalAdvance(QStringLiteral("  ") + _requestRun),
            std::max(code.height(), request.height())};
}

QSize SasCheck::minimumSizeHint() const { return {0, sizeHint().height()}; }

void SasCheck::paintEvent(QPaintEvent*)
{
    const auto& theme = Nv::theme();
    QPainter painter(this);
    const QFontMetrics code(_codeFont());
    const QString shownCodeRun = shownCode();
    painter.setFont(_codeFont());
    painter.setPen(_light ? theme.onDark : theme.onSurface);
    QRect rect = this->rect();
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownCodeRun);
    rect.setLeft(code.horizontalAdvance(shownCodeRun));
    painter.setFont(_requestFont());
    painter.setPen(_light ? theme.onDarkMuted : theme.onSurfaceVariant);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownRequest());
}

void SasCheck::changeEvent(QEvent* event)
{
    // Re-read the texts when the widget moves into a tree or the language changes.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LocaleChange)
        _retranslate();
    QWidget::changeEvent(event);
}

void SasCheck::_retranslate()
{
    const auto& texts = AppLocalizations::of(this);
    _codeRun = texts.sasCode(fmtId(_code));
    _requestRun = texts.sasCheck();
    setAccessibleName(text());
    updateGeometry();
    update();
}

} // namespace nevlor
