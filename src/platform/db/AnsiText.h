#pragma once
// Text in the Windows ANSI code page (1252) that the legacy programs and
// their data files used: one byte per character. Bytes that the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control
// characters of the same number, as Windows maps them, so every byte value
// survives a round trip.
#include <QByteArray>
#include <QString>

namespace AnsiText {

// The character a byte stands for.
QChar FromByte(unsigned char b);
QString FromBytes(const QByteArray& bytes);

// The byte of a character; false when the code page has no such character
// (*byte is then '?').
bool ToByte(QChar c, unsigned char* byte);
// The bytes of a text; *ok (when given) is false when a character had no
// byte (it became '?').
QByteArray ToBytes(const QString& text, bool* ok = nullptr);

}  // namespace AnsiText
