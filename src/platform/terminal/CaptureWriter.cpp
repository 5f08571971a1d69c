#include "CaptureWriter.h"

namespace vt {

namespace {

class StripHandler : public ParserHandler {
public:
    explicit StripHandler(QByteArray& out) : m_out(out) {}
    void print(const std::uint8_t* b, std::size_t n) override
    {
        m_out.append(reinterpret_cast<const char*>(b), static_cast<qsizetype>(n));
    }
    void execute(std::uint8_t c) override
    {
        if (c == '\r' || c == '\n' || c == '\t')
            m_out.append(static_cast<char>(c));
    }
    void escDispatch(const Sequence&, std::uint8_t) override {}
    void csiDispatch(const Sequence&, std::uint8_t) override {}
    void vt52Address(int, int) override {}

private:
    QByteArray& m_out;
};

}  // namespace

bool CaptureWriter::open(const QString& path)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_error = m_file.errorString();
        return false;
    }
    m_name = path;
    m_error.clear();
    m_parser.reset();
    return true;
}

void CaptureWriter::close()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
    m_name.clear();
}

void CaptureWriter::setSyntax(Syntax s)
{
    if (s == m_syntax)
        return;
    m_syntax = s;
    m_parser.reset();
    m_parser.setVt52(s == Syntax::Vt52);
}

QByteArray CaptureWriter::visible(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20) {
            out.append('^');
            out.append(static_cast<char>(b + 0x40));
            if (b == '\n')
                out.append("\r\n");
        } else if (b == 0x7F) {
            out.append("^?");
        } else {
            out.append(ch);
        }
    }
    return out;
}

QByteArray CaptureWriter::standard(const QByteArray& bytes)
{
    QByteArray out;
    if (m_syntax == Syntax::Tty) {
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if ((b >= 0x20 && b != 0x7F) || b == '\r' || b == '\n' || b == '\t')
                out.append(ch);
        }
        return out;
    }
    StripHandler h(out);
    m_parser.feed(h, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size()));
    return out;
}

bool CaptureWriter::write(const QByteArray& bytes)
{
    if (!m_file.isOpen() || bytes.isEmpty())
        return true;
    QByteArray out;
    switch (m_form) {
    case Binary: out = bytes; break;
    case Visible: out = visible(bytes); break;
    default: out = standard(bytes); break;
    }
    if (!out.isEmpty() && (m_file.write(out) != out.size() || !m_file.flush())) {
        m_error = m_file.errorString();
        // What could not be written is dropped; the file keeps the rest.
        m_file.close();
        m_name.clear();
        return false;
    }
    return true;
}

}  // namespace vt
