#include "app/session/number.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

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

QString loadMyId()
{
    const QString path = myIdPath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(file.readAll()).trimmed();
        if (_idRe().match(stored).hasMatch())
            return stored;
    }
    const quint32 drawn = QRandomGenerator::system()->bounded(900000000u) + 100000000u;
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
