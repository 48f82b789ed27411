#include "app/session/number.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <limits>

namespace nevlor {

const QRegularExpression& _idRe()
{
    // Anchored with \A and \z: "$" would also match before a final line break.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{9}")));
    return re;
}

QString myIdPath()
{
    QString home;
    if (qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("HOME");
    else if (qEnvironmentVariableIsSet("USERPROFILE"))
        home = qEnvironmentVariable("USERPROFILE");
    else
        home = QStringLiteral(".");
#ifdef Q_OS_WIN
    return home + QLatin1Char('\\') + QStringLiteral(".nevlor_id");
#else
    return home + QLatin1Char('/') + QStringLiteral(".nevlor_id");
#endif
}

quint32 _drawNumber(const std::function<quint32()>& random)
{
    // 2^32 is no multiple of 900,000,000: scaling a draw into the range (QRandomGenerator::bounded)
    // makes some numbers 1.25 times as likely as others. Draws in the incomplete last stretch are
    // drawn again, and what is left maps onto the range evenly.
    constexpr quint32 span = 900000000u;
    constexpr quint32 limit = std::numeric_limits<quint32>::max() / span * span;
    quint32 drawn = random();
    while (drawn >= limit)
        drawn = random();
    return drawn % span + 100000000u;
}

QString loadMyId()
{
    const QString path = myIdPath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(file.readAll()).trimmed();
        if (_idRe().match(stored).hasMatch())
            return stored;
    }
    return newMyId();
}

QString newMyId()
{
    const QString path = myIdPath();
    const quint32 drawn = _drawNumber([] { return QRandomGenerator::system()->generate(); });
    const QString id = QString::number(drawn);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(id.toUtf8()) < 0 || !out.commit())
        qWarning().noquote() << "não gravou o número em" << path; // the number is then new at every start
    return id;
}

QString fmtId(const QString& digits)
{
    static const QRegularExpression group(QStringLiteral("([0-9]{3})(?=[0-9])"));
    QString shown = digits;
    return shown.replace(group, QStringLiteral("\\1 "));
}

} // namespace nevlor
