#pragma once
// One modem: its make and model, its AT command strings in caret notation
// and the reply texts that mean "connected" and "busy". The modem database
// stores it in fixed-width form; the engine keeps one per serial control.
#include <QString>
#include <cstdint>

struct ModemRecord {
    std::int16_t Deleted = 0;     // -1: marked deleted
    std::int32_t NextLink = 0;    // record number of the make's next model, 0: the next record
    std::int32_t ModemNumber = 0;
    QString Vendor;               // 25 characters in the file
    QString Model;                // 40
    QString InitString;           // 128, several commands separated by "^M"
    QString Attention;            // 30, as "AT"
    QString Hangup;               // 50, as "ATH^M"
    QString Reset;                // 30, as "ATZ^M"
    QString Answer;               // 30, as "ATA^M"
    QString Dial;                 // 30, as "ATDT"
    QString Busy;                 // 30, as "BUSY"
    std::int32_t HighestBaud = 0;
    QString Connect;              // 40, as "CONNECT"

    // The values a control's modem takes from the settings when a key is
    // missing (generic 2400 bit/s modem).
    static ModemRecord Generic()
    {
        ModemRecord r;
        r.Model = QStringLiteral("Generic 2400 Baud Modem");
        r.HighestBaud = 2400;
        r.InitString = QStringLiteral("ATZ^M");
        r.Connect = QStringLiteral("CONNECT");
        r.Attention = QStringLiteral("AT");
        r.Hangup = QStringLiteral("ATH^M");
        r.Reset = QStringLiteral("ATZ^M");
        r.Answer = QStringLiteral("ATA^M");
        r.Dial = QStringLiteral("ATDT");
        r.Busy = QStringLiteral("BUSY");
        return r;
    }
};
