#pragma once
// One phone-book entry: what is needed to call a remote system (name, number
// or script), the port settings to use and the terminal display settings to
// show it with. The fields mean what the serial control's members of the same
// names mean.
#include <QString>
#include <cstdint>

struct PhoneBookEntry {
    QString Name;
    QString Number;               // dialled when Script is empty
    QString Script;               // script file that carries the whole call
    // Port settings.
    std::int16_t CommPort = 0;    // 1 = COM1
    QString Baud;                 // "2400"
    QString DataBits;             // "5".."8"
    QString Parity;               // "E", "O", "N", "M" or "S"
    QString StopBits;             // "1", "1.5" or "2"
    std::int16_t Handshaking = 0; // bit 0 XON/XOFF, bit 1 RTS/CTS
    std::int16_t DTREnable = 0;   // -1 on, 0 off
    std::int16_t RTSEnable = 0;   // -1 on, 0 off
    // Reserved: travel with the entry, nothing sets or reads them.
    std::int16_t Reserved1 = 0;
    QString Reserved2;
    std::int16_t Reserved3 = 0;
    // Terminal display settings.
    std::int16_t Emulation = 0;   // 1 TTY, 2 ANSI-BBS, 3 VT-52, 4 VT-100
    std::int16_t Backspace = 0;   // 0 destructive, 1 non-destructive
    std::int16_t Echo = 0;        // -1 local echo on
    std::int32_t ForeColor = 0;   // index 0..15 into the terminal palette
    std::int32_t BackColor = 0;
    std::int16_t ColorFilter = 0; // 0 Color, 1 Gray Scale, 2 Monochrome
    std::int16_t Rows = 0;
    std::int16_t Columns = 0;
    std::int16_t ScrollRows = 0;
    QString FontName;
    float FontSize = 0.0f;
    QString FontBold;             // "True"/"-1" bold, "False"/"0" normal
    QString FontItalic;
    std::int16_t CursorType = 0;  // 0 vertical bar, 1 block
};
