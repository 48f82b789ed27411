// This computer's number: its format, its file in the home folder, and its display form. Below
// the session, so that the store and the screens can use the number without the whole session.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>

namespace nevlor {

// A computer's number: exactly nine ASCII digits, nothing before or after (no trailing line break).
const QRegularExpression& _idRe();

// Reads this computer's number from ".nevlor_id" in the home folder, or draws a new one from the
// system's secure generator (100000000 to 999999999) and writes it there.
QString loadMyId();

// Draws a new number as loadMyId does and writes it to ".nevlor_id", replacing the old one.
QString newMyId();

// A number from 100000000 to 999999999, every one equally likely, from 32-bit draws of `random`.
quint32 _drawNumber(const std::function<quint32()>& random);

// The path of the own-number file: HOME, else USERPROFILE, else ".", then the file name.
QString myIdPath();

// Display form of a digit string: a space after every group of three that another digit follows.
QString fmtId(const QString& digits);

} // namespace nevlor
