#include "KermitCodec.h"

#include "Crc.h"

#include <QDateTime>
#include <QList>
#include <algorithm>

namespace KermitCodec {

namespace {
// Bits of the send-init's "what am I" field.
constexpr int kWhatamiBinary = 2, kWhatamiStreaming = 8, kWhatamiValid = 32;
}  // namespace

std::uint16_t crc16Kermit(const char* data, int len, std::uint16_t crc)
{
    return Xfer::crc16Reflected(data, static_cast<std::size_t>(std::max(len, 0)), crc);
}

QByteArray blockCheck(int type, const char* data, int len)
{
    QByteArray r;
    if (type == 3) {
        const std::uint16_t c = crc16Kermit(data, len);
        r += tochar((c >> 12) & 0x0F);
        r += tochar((c >> 6) & 0x3F);
        r += tochar(c & 0x3F);
        return r;
    }
    unsigned s = 0;
    for (int i = 0; i < len; ++i) s += static_cast<unsigned char>(data[i]);
    if (type == 2) {
        s &= 07777;
        r += tochar((s >> 6) & 0x3F);
        r += tochar(s & 0x3F);
        return r;
    }
    r += tochar((s + ((s & 0300) >> 6)) & 0x3F);
    return r;
}

QByteArray encodePacket(const Packet& p, int checkType, char eol, int npad, char padc)
{
    QByteArray out;
    out.reserve(p.data.size() + 16 + npad);
    for (int i = 0; i < npad; ++i) out += padc;
    out += kMark;
    const int body = 2 + p.data.size() + checkType;  // SEQ TYPE DATA CHECK
    const int start = out.size();
    if (body <= kMaxShortData) {
        out += tochar(body);
        out += tochar(p.seq & 63);
        out += p.type;
    } else {
        const int ext = p.data.size() + checkType;
        out += tochar(0);
        out += tochar(p.seq & 63);
        out += p.type;
        out += tochar(ext / 95);
        out += tochar(ext % 95);
        out += blockCheck(1, out.constData() + start, out.size() - start);
    }
    out += p.data;
    out += blockCheck(checkType, out.constData() + start, out.size() - start);
    if (eol) out += eol;
    return out;
}

int PacketReader::collect(const char* p, int n, bool& high)
{
    high = false;
    if (m_state != State::Collecting || m_need <= 0 || m_strip)
        return 0;
    const int room = std::min<int>(n, m_need - static_cast<int>(m_buf.size()) - 1);
    unsigned char any = 0;
    int k = 0;
    while (k < room && (p[k] & 0x7F) != kMark) {
        any |= static_cast<unsigned char>(p[k]);
        ++k;
    }
    high = any & 0x80;
    m_buf.append(p, k);
    return k;
}

PacketReader::Result PacketReader::feed(char c)
{
    if (m_strip) c = static_cast<char>(c & 0x7F);
    if (c == kMark) {
        m_state = State::Collecting;
        m_buf.clear();
        m_need = -1;
        return Result::None;
    }
    if (m_state == State::Idle) return Result::None;
    m_buf += c;
    if (m_need < 0) {
        if (m_buf.size() == 1) {
            const int len = unchar(m_buf[0]);
            if (len >= 3) {
                m_need = 1 + len;
            } else if (len != 0) {
                reset();  // extra-long packets (LEN 1 or 2) are not supported
                return Result::BadPacket;
            }
        } else if (m_buf.size() == 6) {  // LEN SEQ TYPE LENX1 LENX2 HCHECK
            const QByteArray h = blockCheck(1, m_buf.constData(), 5);
            if (h[0] != m_buf[5]) {
                reset();
                return Result::BadPacket;
            }
            const int ext = 95 * unchar(m_buf[3]) + unchar(m_buf[4]);
            if (ext < 1 || ext > kMaxLong) {
                reset();
                return Result::BadPacket;
            }
            m_need = 6 + ext;
        }
    }
    if (m_need > 0 && m_buf.size() >= m_need) return finish();
    return Result::None;
}

PacketReader::Result PacketReader::finish()
{
    m_state = State::Idle;
    const bool ext = unchar(m_buf[0]) == 0;
    const int hdr = ext ? 6 : 3;
    const char type = m_buf[2];
    // The send-init exchange and error packets after it may be checked with
    // type 1 even when another type was agreed; try the agreed type first.
    int ct = m_checkType;
    auto dataLen = [&](int t) { return m_buf.size() - hdr - t; };
    auto ok = [&](int t) {
        if (dataLen(t) < 0) return false;
        const QByteArray chk = blockCheck(t, m_buf.constData(), m_buf.size() - t);
        return chk == m_buf.right(t);
    };
    bool good = ok(ct);
    if (!good && ct != 1 && (type == 'S' || type == 'I' || type == 'N' || type == 'E' || type == 'Y')) {
        // An S packet or a NAK sent before the other side switched check types.
        if (ok(1)) { ct = 1; good = true; }
    }
    if (!good) {
        m_buf.clear();
        return Result::BadPacket;
    }
    m_packet.type = type;
    m_packet.seq = unchar(m_buf[1]) & 63;
    m_packet.data = m_buf.mid(hdr, dataLen(ct));
    m_buf.clear();
    return Result::Packet;
}

// ---- send-init parameters ----

QByteArray encodeInit(const Params& p)
{
    QByteArray d;
    d += tochar(std::clamp(p.maxl, 10, 94));
    d += tochar(std::clamp(p.time, 1, 94));
    d += tochar(p.npad);
    d += ctl(p.padc);
    d += tochar(p.eol);
    d += p.qctl;
    d += p.qbin;
    d += static_cast<char>('0' + std::clamp(p.chkt, 1, 3));
    d += p.rept;
    int capas = 0;
    if (p.longPackets) capas |= 2;
    if (p.slidingWindows) capas |= 4;
    if (p.attributes) capas |= 8;
    d += tochar(capas);
    d += tochar(std::clamp(p.window, 1, 31));
    const int ml = std::clamp(p.maxLong, 95, kMaxLong);
    d += tochar(ml / 95);
    d += tochar(ml % 95);
    d += "0___";   // no checkpointing
    d += tochar(kWhatamiValid | kWhatamiBinary | (p.streaming ? kWhatamiStreaming : 0));
    return d;
}

Params decodeInit(const QByteArray& d)
{
    Params p;
    // Defaults for fields the other side leaves out.
    p.maxl = 80; p.time = 5; p.npad = 0; p.padc = 0; p.eol = '\r'; p.qctl = '#';
    p.qbin = 'N'; p.chkt = 1; p.rept = ' '; p.longPackets = false; p.slidingWindows = false;
    p.attributes = false; p.window = 1; p.maxLong = 500;
    const int n = d.size();
    auto has = [&](int i) { return i < n && d[i] != ' '; };
    if (has(0)) p.maxl = std::clamp(unchar(d[0]), 10, 94);
    if (has(1)) p.time = unchar(d[1]);
    if (n > 2) p.npad = std::max(0, unchar(d[2]));
    if (n > 3) p.padc = ctl(d[3]);
    if (has(4)) p.eol = static_cast<char>(unchar(d[4]));
    if (has(5)) p.qctl = d[5];
    if (has(6)) p.qbin = d[6];
    if (has(7) && d[7] >= '1' && d[7] <= '3') p.chkt = d[7] - '0';
    if (n > 8) p.rept = d[8];
    int i = 9;
    if (i < n) {
        const int capas = unchar(d[i]);
        p.longPackets = capas & 2;
        p.slidingWindows = capas & 4;
        p.attributes = capas & 8;
        while (i < n && (unchar(d[i]) & 1)) ++i;  // more CAPAS bytes follow
        ++i;
        if (i < n) p.window = std::clamp(unchar(d[i]), 1, 31);
        if (i + 2 < n) {
            const int ml = 95 * unchar(d[i + 1]) + unchar(d[i + 2]);
            if (ml > 0) p.maxLong = ml;
        }
        // Checkpointing (one character and three) and then "what am I".
        if (i + 7 < n) {
            const int w = unchar(d[i + 7]);
            p.whatami = w >= 0 && (w & kWhatamiValid);
            p.streaming = p.whatami && (w & kWhatamiStreaming);
        }
    }
    return p;
}

static bool isPrefixChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 33 && u <= 62) || (u >= 96 && u <= 126);
}

Session negotiate(const Params& mine, const Params& theirs)
{
    Session s;
    s.longPackets = mine.longPackets && theirs.longPackets;
    if (s.longPackets)
        s.sendMax = std::min(mine.maxLong, theirs.maxLong);
    else
        s.sendMax = std::min(mine.maxl, theirs.maxl);
    // The sender asks for a block check and the receiver answers with the
    // one to use (ours takes whatever the sender asks for): the other side's
    // value is the one in force.
    s.checkType = std::clamp(theirs.chkt, 1, 3);
    s.qctl = mine.qctl;
    s.theirQctl = theirs.qctl;
    // 8th-bit prefixing: one side names the prefix and the other agrees.
    if (isPrefixChar(mine.qbin) && (theirs.qbin == 'Y' || theirs.qbin == mine.qbin))
        s.qbin = mine.qbin;
    else if (isPrefixChar(theirs.qbin) && mine.qbin == 'Y')
        s.qbin = theirs.qbin;
    if (s.qbin == s.qctl || s.qbin == s.theirQctl) s.qbin = 0;
    if (mine.rept == theirs.rept && isPrefixChar(mine.rept) && mine.rept != s.qctl && mine.rept != s.qbin)
        s.rept = mine.rept;
    s.attributes = mine.attributes && theirs.attributes;
    s.window = (mine.slidingWindows && theirs.slidingWindows) ? std::min(mine.window, theirs.window) : 1;
    s.eol = theirs.eol;
    s.npad = theirs.npad;
    s.padc = theirs.padc;
    s.theirTime = theirs.time;
    s.streaming = mine.streaming && theirs.streaming;
    if (s.streaming)
        s.window = 1;
    return s;
}

// ---- data field ----

static bool mustPrefix(unsigned char b)
{
    switch (b) {
    case 0: case 1: case 3: case 13: case 14: case 15: case 16: case 17: case 19: case 27: case 28:
    case 29: case 127: case 128: case 129: case 131: case 141: case 142: case 143: case 144:
    case 145: case 147: case 155: case 156: case 157: case 255:
        return true;
    default:
        return false;
    }
}

// Encodes one byte (after 8th-bit handling) into u; returns its length.
static int encodeOne(unsigned char b, const Session& s, char* u)
{
    int k = 0;
    if (s.qbin && (b & 0x80)) {
        u[k++] = s.qbin;
        b &= 0x7F;
    }
    const unsigned char a7 = b & 0x7F;
    if ((a7 < 32 || a7 == 127) && (!s.cautious || s.qbin || mustPrefix(b))) {
        u[k++] = s.qctl;
        b ^= 64;
    } else if (a7 == static_cast<unsigned char>(s.qctl) || (s.qbin && a7 == static_cast<unsigned char>(s.qbin))
               || (s.rept && a7 == static_cast<unsigned char>(s.rept))) {
        u[k++] = s.qctl;
    }
    u[k++] = static_cast<char>(b);
    return k;
}

int encodeData(const char* in, int len, int max, const Session& s, QByteArray& out)
{
    // Each byte's prefixed form, worked out once for the call.
    struct Unit {
        char c[3];
        int n;
    } table[256] = {};
    for (int b = 0; b < 256; ++b)
        table[b].n = encodeOne(static_cast<unsigned char>(b), s, table[b].c);
    int i = 0;
    // Written in place up to max, then cut to what was used. Each unit is
    // copied whole (3 bytes) and the position moves by its length: a copy of
    // 1 to 3 bytes would be a call to memcpy for every byte.
    qsizetype at = out.size();
    if (out.size() < max + 3)
        out.resize(max + 3);
    char* w = out.data();
    while (i < len) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        int run = 1;
        if (s.rept) {
            while (i + run < len && run < 94 && static_cast<unsigned char>(in[i + run]) == b) ++run;
        }
        const Unit& u = table[b];
        const int k = u.n;
        if (s.rept && (run > 3 || (run > 1 && run * k > k + 2))) {
            if (at + k + 2 > max) break;
            w[at++] = s.rept;
            w[at++] = tochar(run);
            i += run;
        } else {
            if (at + k > max) break;
            ++i;
        }
        w[at] = u.c[0];
        w[at + 1] = u.c[1];
        w[at + 2] = u.c[2];
        at += k;
    }
    out.resize(at);
    return i;
}

// A field that breaks off: what was decoded stays, the spare room goes.
static bool bad(QByteArray& out, qsizetype at)
{
    out.resize(at);
    return false;
}

bool decodeData(const QByteArray& f, const Session& s, QByteArray& out)
{
    const int n = f.size();
    int i = 0;
    // Written in place; the room grows only for long repeat runs.
    const qsizetype base = out.size();
    qsizetype at = base;
    out.resize(base + n);
    while (i < n) {
        char c = f[i++];
        int count = 1;
        if (s.rept && c == s.rept) {
            if (i >= n) return bad(out, at);
            count = unchar(f[i++]);
            if (count < 0) return bad(out, at);
            if (i >= n) return bad(out, at);
            c = f[i++];
        }
        unsigned char hi = 0;
        if (s.qbin && c == s.qbin) {
            if (i >= n) return bad(out, at);
            hi = 0x80;
            c = f[i++];
        }
        if (c == s.theirQctl) {
            if (i >= n) return bad(out, at);
            c = f[i++];
            const unsigned char a7 = static_cast<unsigned char>(c) & 0x7F;
            if ((a7 >= 0x40 && a7 <= 0x5F) || a7 == '?') c = ctl(c);
        }
        const char b = static_cast<char>(static_cast<unsigned char>(c) | hi);
        if (at + count > out.size())
            out.resize(std::max(out.size() * 2, at + count + (n - i)));
        char* w = out.data() + at;
        for (int k = 0; k < count; ++k)
            w[k] = b;
        at += count;
    }
    out.resize(at);
    return true;
}

// ---- attributes ----

QByteArray encodeAttributes(qint64 size, std::optional<qint64> mtimeSecs)
{
    QByteArray d;
    auto add = [&](char tag, const QByteArray& v) {
        d += tag;
        d += tochar(static_cast<int>(v.size()));
        d += v;
    };
    add('"', "B8");
    if (size >= 0) {
        add('!', QByteArray::number((size + 1023) / 1024));
        add('1', QByteArray::number(size));
    }
    if (mtimeSecs) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(*mtimeSecs).toLocalTime();
        add('#', t.toString(QStringLiteral("yyyyMMdd HH:mm:ss")).toLatin1());
    }
    return d;
}

static std::optional<qint64> parseDate(const QByteArray& v)
{
    // [yy]yymmdd[ hh:mm[:ss]]
    QByteArray date = v, time;
    const int sp = v.indexOf(' ');
    if (sp >= 0) {
        date = v.left(sp);
        time = v.mid(sp + 1);
    }
    if (date.size() == 6) date.prepend(date.left(2).toInt() < 70 ? "20" : "19");
    if (date.size() != 8) return std::nullopt;
    const QDate d = QDate::fromString(QString::fromLatin1(date), QStringLiteral("yyyyMMdd"));
    if (!d.isValid()) return std::nullopt;
    QTime t(0, 0, 0);
    if (!time.isEmpty()) {
        const QList<QByteArray> parts = time.split(':');
        if (parts.size() >= 2)
            t = QTime(parts[0].toInt(), parts[1].toInt(), parts.size() > 2 ? parts[2].toInt() : 0);
        if (!t.isValid()) t = QTime(0, 0, 0);
    }
    return QDateTime(d, t, Qt::LocalTime).toSecsSinceEpoch();
}

Attributes decodeAttributes(const QByteArray& d)
{
    Attributes a;
    qint64 kSize = -1;
    int i = 0;
    while (i + 1 < d.size()) {
        const char tag = d[i];
        const int len = unchar(d[i + 1]);
        if (len < 0 || i + 2 + len > d.size()) break;
        const QByteArray v = d.mid(i + 2, len);
        bool ok = false;
        if (tag == '1') {
            const qint64 n = v.toLongLong(&ok);
            if (ok && n >= 0) a.size = n;
        } else if (tag == '!') {
            const qint64 n = v.toLongLong(&ok);
            if (ok && n >= 0) kSize = n * 1024;
        } else if (tag == '#') {
            a.mtimeSecs = parseDate(v);
        }
        i += 2 + len;
    }
    if (a.size < 0) a.size = kSize;
    return a;
}

}  // namespace KermitCodec
