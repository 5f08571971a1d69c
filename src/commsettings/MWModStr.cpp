#include "MWModStr.h"

#include "COMMCTRL.h"
#include "MWModem.h"
#include "ModemDB.h"
#include "MsgBox.h"
#include "ui_MWModStr.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

using namespace ModemDB;

namespace {

MWModStr* g_instance = nullptr;

// The number at the start of a text (blanks skipped; 0 when the text does
// not start with a number).
std::int32_t LeadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 v = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        v = v * 10 + (text.at(i).unicode() - '0');
        if (v > 0x7FFFFFFFLL) {
            v = 0x7FFFFFFFLL;
            break;
        }
        ++i;
    }
    return static_cast<std::int32_t>(negative ? -v : v);
}

}  // namespace

MWModStr::MWModStr(QWidget* parent) : QDialog(parent), ui(new Ui::MWModStr)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->Command1_0, &QPushButton::clicked, this, [this] { Command1_Click(0); });
    connect(ui->Command1_1, &QPushButton::clicked, this, [this] { Command1_Click(1); });
}

MWModStr::~MWModStr()
{
    if (g_instance == this)
        g_instance = nullptr;
}

MWModStr* MWModStr::Instance()
{
    if (!g_instance)
        g_instance = new MWModStr(MWModem::Instance());
    return g_instance;
}

void MWModStr::setText(const char* control, const QString& text)
{
    QWidget* w = findChild<QWidget*>(QString::fromLatin1(control));
    if (auto* box = qobject_cast<QLineEdit*>(w))
        box->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
}

QString MWModStr::text(const char* control) const
{
    QWidget* w = findChild<QWidget*>(QString::fromLatin1(control));
    if (auto* box = qobject_cast<QLineEdit*>(w))
        return box->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return {};
}

void MWModStr::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous() && !m_loaded) {
        m_loaded = true;
        COMMCTRL::CenterControl(this);
    }
}

void MWModStr::closeEvent(QCloseEvent* e)
{
    // The close box stores nothing.
    e->accept();
    m_tag.clear();
    done(QDialog::Rejected);
}

void MWModStr::reject()
{
    Command1_Click(1);
}

void MWModStr::Command1_Click(int index)
{
    if (index == 1) {
        m_tag.clear();
        done(QDialog::Rejected);
        return;
    }
    if (EditRecordNo == 0 || std::abs(EditRecordNo) > ModemRecords.size()) {
        m_tag.clear();
        done(QDialog::Rejected);
        return;
    }
    const bool append = EditRecordNo < 0;
    std::int32_t n = EditRecordNo;
    std::int32_t last = 0;
    QString make;
    if (append) {
        n = -EditRecordNo;
        EditRecordNo = n;
        make = ui->Vendor->text().trimmed();
        MWModem* dialog = MWModem::Instance();
        const std::int16_t line = dialog->SearchModemList(make);
        if (line > 0) {
            const QList<std::int32_t> chain = Chain(ModemRecords, dialog->FirstRecordOfLine(line), make);
            last = chain.isEmpty() ? 0 : chain.last();
        }
    }
    ModemRecord& r = Record(n);
    r.Model = ui->Model->text().trimmed();
    r.HighestBaud = LeadingNumber(ui->HighestBaud->text());
    r.InitString = ui->Init->text().trimmed();
    r.Attention = ui->Attention->text().trimmed();
    r.Answer = ui->Answer->text().trimmed();
    r.Busy = ui->Busy->text().trimmed();
    r.Reset = ui->ResetStr->text().trimmed();
    r.Hangup = ui->Hangup->text().trimmed();
    r.Dial = ui->Dial->text().trimmed();
    r.Connect = ui->Connect->text().trimmed();
    MakeFixed(r);

    const bool stored = append ? AppendRecord(n, last, make) : RewriteRecord(n);
    if (!stored) {
        m_tag.clear();
        MsgBox::Show(QStringLiteral("Could not save the modem in MODEMS.DAT.\r\n") + LastWriteError(), MsgBox::OKOnly);
        if (append)
            EditRecordNo = -n;
        return;
    }
    m_tag = append ? QStringLiteral(" ") : QString();
    done(QDialog::Accepted);
}
