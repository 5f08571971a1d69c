#include "XferEngine.h"

#include "BPlusEngine.h"
#include "KermitEngine.h"
#include "XferProtocols.h"
#include "db/AnsiText.h"

#include <QStringDecoder>

namespace Xfer {

void Engine::cancel(qint64)
{
    if (m_finished)
        return;
    // Eight CAN then backspaces: the abort every X/Y/Zmodem peer knows.
    out(QByteArray(8, '\x18') + QByteArray(8, '\x08'));
    finish(false, Aborted, QStringLiteral("Cancelled"));
}

void Engine::carrierLost()
{
    if (m_finished)
        return;
    m_out.clear();
    if (endOnly()) {
        m_host.note(QStringLiteral("Lost carrier after the last file"));
        finish(true);
        return;
    }
    finish(false, LostCarrier, QStringLiteral("Lost carrier"));
}

void Engine::finish(bool ok, Status failStep, const QString& why)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = ok ? 0 : -1;
    if (!ok) {
        m_message = why;
        if (!why.isEmpty())
            m_host.note(why);
        if (failStep != Unsuccessful)
            m_host.status(failStep);
    }
}

void Engine::error(const QString& text)
{
    ++m_errors;
    m_host.note(text);
}

std::unique_ptr<Engine> makeEngine(short protocol, Direction dir, Host& host)
{
    switch (protocol) {
    case XmodemChecksum:
    case XmodemCRC:
    case Xmodem1K:
    case YmodemBatch:
    case YmodemG:
        return makeXmodemEngine(protocol, dir, host);
    case Zmodem:
        return makeZmodemEngine(dir, host);
    case Kermit:
        return makeKermitEngine(dir, host);
    case CompuServeBPlus:
        return makeBPlusEngine(dir, host);
    default:
        return nullptr;
    }
}

QString safeFileName(const QByteArray& senderName)
{
    QByteArray base = senderName;
    const qsizetype cut = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QByteArray clean;
    for (char c : base) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            continue;
        clean.append(c);
    }
    // A name that is valid UTF-8 is taken as UTF-8, any other in the code page.
    auto toUtf = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = toUtf(clean);
    if (toUtf.hasError()) {
        // The five codes the code page leaves unassigned stand for control
        // characters: left out, as the other control characters are.
        name = AnsiText::FromBytes(clean);
        name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    }
    name = name.trimmed();
    // The file system takes 255 bytes (UTF-8) of a name: the end of a longer
    // one is kept (its extension), cut on a character boundary.
    if (name.toUtf8().size() > 255) {
        qsizetype from = 0;
        qsizetype bytes = name.toUtf8().size();
        while (bytes > 255 && from < name.size()) {
            const bool pair = name.at(from).isHighSurrogate() && from + 1 < name.size() && name.at(from + 1).isLowSurrogate();
            const qsizetype n = pair ? 2 : 1;
            bytes -= name.mid(from, n).toUtf8().size();
            from += n;
        }
        name = name.mid(from).trimmed();
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("UNNAMED");
    return name;
}

static const char* const kNames[] = {"xmodem-checksum", "xmodem-crc", "xmodem-1k", "ymodem-batch",
                                     "ymodem-g", "zmodem", "kermit", "compuserve"};

short protocolFromName(const QString& name)
{
    const QString n = name.trimmed().toLower();
    for (short i = 0; i < 8; ++i)
        if (n == QLatin1String(kNames[i]))
            return i;
    return -1;
}

void readFileInfo(const QByteArray& info, IncomingFile& f)
{
    const QList<QByteArray> parts = info.split('\0').value(0).simplified().split(' ');
    bool ok = false;
    const qint64 size = parts.value(0).toLongLong(&ok);
    if (ok && size >= 0)
        f.size = size;
    const qint64 mtime = parts.value(1).toLongLong(&ok, 8);
    if (ok && mtime > 0)
        f.modified = QDateTime::fromSecsSinceEpoch(mtime);
}

QString protocolName(short protocol)
{
    return protocol >= 0 && protocol < 8 ? QString::fromLatin1(kNames[protocol]) : QString();
}

const char* statusText(Status s)
{
    switch (s) {
    case WaitingForFile: return "Waiting For Next File";
    case PreparingFile: return "Preparing File";
    case Starting: return "Starting File Transfer";
    case Transferring: return "Transferring";
    case Skipping: return "Skipping File";
    case Aborted: return "Transfer Aborted";
    case FileTransferred: return "File Transferred";
    case LostCarrier: return "Lost Carrier";
    case TimedOut: return "Timeout Waiting For Transfer";
    case Successful: return "Transfer Successful";
    case Unsuccessful: return "Transfer Unsuccessful";
    }
    return "";
}

}  // namespace Xfer
