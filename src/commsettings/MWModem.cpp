#include "MWModem.h"

#include "COMMCTRL.h"
#include "MWMODEM1.h"
#include "MWModStr.h"
#include "ModemDB.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"
#include "ui_MWModem.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPointer>
#include <QShowEvent>

using namespace RodezOdaz;
using namespace ModemDB;

namespace {

MWModem* g_instance = nullptr;

QString ModemSection()
{
    return QStringLiteral("Modem_") + (ActiveComm ? ActiveComm->Tag() : QString());
}

int CompareUpper(const QString& a, const QString& b)
{
    return QString::compare(a.toUpper(), b.toUpper(), Qt::CaseSensitive);
}

constexpr int RecordRole = Qt::UserRole;

}  // namespace

MWModem::MWModem(QWidget* parent) : QDialog(parent), ui(new Ui::MWModem)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // A make is chosen once its line is selected: a mouse press moves the
    // current line before it selects it, the keys and the program select
    // with the move.
    connect(ui->List1, &QListWidget::itemSelectionChanged, this, [this] { List1_Click(); });
    connect(ui->List2, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { BtnOkExit_Click(0); });
    connect(ui->BtnOkExit_0, &QPushButton::clicked, this, [this] { BtnOkExit_Click(0); });
    connect(ui->BtnOkExit_1, &QPushButton::clicked, this, [this] { BtnOkExit_Click(1); });
    connect(ui->MUtil_1, &QAction::triggered, this, [this] { MUtil_Click(1); });
    connect(ui->MUtil_2, &QAction::triggered, this, [this] { MUtil_Click(2); });
    connect(ui->MUtil_3, &QAction::triggered, this, [this] { MUtil_Click(3); });
    connect(ui->MUtil_5, &QAction::triggered, this, [this] { MUtil_Click(5); });
}

MWModem::~MWModem()
{
    if (g_instance == this)
        g_instance = nullptr;
}

MWModem* MWModem::Instance()
{
    if (!g_instance)
        g_instance = new MWModem();
    return g_instance;
}

void MWModem::Reset()
{
    delete g_instance;
    g_instance = nullptr;
}

// ---------------------------------------------------------------------------
// Lists

QListWidgetItem* MWModem::AddSorted(QListWidget* list, const QString& text)
{
    // After every line that sorts before it or equal to it.
    int lo = 0, hi = list->count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (CompareUpper(list->item(mid)->text(), text) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    auto* item = new QListWidgetItem(text);
    list->insertItem(lo, item);
    return item;
}

std::int16_t MWModem::SearchModemList(const QString& make)
{
    QListWidget* list = ui->List1;
    if (m_newestMake && m_newestMake->text() == make) {
        const int row = list->row(m_newestMake);
        if (row >= 0)
            return static_cast<std::int16_t>(row + 1);
    }
    const QString key = make.toUpper();
    int lo = 0, hi = list->count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = QString::compare(MakeKey(list->item(mid)->text()), key, Qt::CaseSensitive);
        if (c == 0)
            return static_cast<std::int16_t>(mid + 1);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

std::int32_t MWModem::FirstRecordOfLine(std::int16_t position) const
{
    QListWidgetItem* item = ui->List1->item(position - 1);
    return item ? item->data(RecordRole).toInt() : 0;
}

void MWModem::LoadModemList()
{
    {
        const QSignalBlocker b1(ui->List1), b2(ui->List2);
        ui->List1->clear();
        ui->List2->clear();
    }
    m_newestMake = nullptr;
    const ProfileFile ini(COMMCTRL::IniPath());
    ConfiguredModemNumber =
        RodezOdaz::LeadingInteger(ini.readString(ModemSection(), QStringLiteral("ModemNumber"), {}, 10));

    ModemDBPath = DefaultPath();
    if (!CheckFile(ModemDBPath, Purpose::Read) || !ReadAll(ModemDBPath)) {
        ModemRecords.clear();
        ModemCount = 0;
        VendorIndex.clear();
        VendorCount = 0;
        return;
    }
    MaxModemNumber = 0;
    QString configuredMake;
    {
        const QSignalBlocker block(ui->List1);
        for (std::int32_t n = 1; n <= ModemCount; ++n) {
            const ModemRecord& r = Record(n);
            if (r.Deleted == -1)
                continue;
            const QString make = r.Vendor.trimmed();
            if (SearchModemList(make) == 0) {
                m_newestMake = AddSorted(ui->List1, make);
                m_newestMake->setData(RecordRole, n);
            }
            if (r.ModemNumber == ConfiguredModemNumber)
                configuredMake = make;
            if (r.ModemNumber > MaxModemNumber)
                MaxModemNumber = r.ModemNumber;
        }
    }
    VendorCount = static_cast<std::int16_t>(ui->List1->count());
    VendorIndex.clear();
    int configuredLine = -1;
    for (int k = 0; k < ui->List1->count(); ++k) {
        const QListWidgetItem* item = ui->List1->item(k);
        VendorIndex.append(VendorEntry{item->text(), item->data(RecordRole).toInt()});
        if (configuredLine < 0 && !configuredMake.isEmpty() && item->text().trimmed() == configuredMake)
            configuredLine = k;
    }
    if (ui->List1->count() > 0) {
        ui->List1->setCurrentRow(ConfiguredModemNumber != 0 && configuredLine >= 0 ? configuredLine : 0);
        if (ui->List1->currentItem())
            ui->List1->scrollToItem(ui->List1->currentItem(), QAbstractItemView::PositionAtTop);
    }
}

void MWModem::List1_Click()
{
    QListWidget* models = ui->List2;
    const QSignalBlocker block(models);
    models->clear();
    const QList<QListWidgetItem*> selected = ui->List1->selectedItems();
    if (selected.isEmpty())
        return;
    const QListWidgetItem* line = selected.first();
    const QString key = line->text().toUpper();
    int lo = 0, hi = static_cast<int>(VendorIndex.size()) - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = QString::compare(MakeKey(VendorIndex[mid].Vendor), key, Qt::CaseSensitive);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (found < 0)
        return;
    const QList<ModemRecord> records = ModemRecords.mid(0, ModemCount);
    QListWidgetItem* configured = nullptr;
    for (std::int32_t n : Chain(records, VendorIndex[found].FirstRecord, key)) {
        const ModemRecord& r = Record(n);
        if (r.Deleted != 0)
            continue;
        QListWidgetItem* item = AddSorted(models, r.Model);
        item->setData(RecordRole, n);
        if (!configured && r.ModemNumber == ConfiguredModemNumber)
            configured = item;
    }
    if (configured)
        models->setCurrentItem(configured);
    else if (models->count() > 0)
        models->setCurrentRow(0);
    if (models->currentItem())
        models->scrollToItem(models->currentItem(), QAbstractItemView::PositionAtTop);
}

std::int32_t MWModem::ChosenRecord() const
{
    const QListWidgetItem* line = ui->List2->currentItem();
    if (!line || !line->isSelected())
        return 0;
    for (std::int32_t n = 1; n <= ModemCount && n <= ModemRecords.size(); ++n)
        if (Record(n).Deleted != -1 && Record(n).Model == line->text())
            return n;
    return 0;
}

// ---------------------------------------------------------------------------
// Showing and closing

void MWModem::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        Form_Activate();
}

void MWModem::Form_Activate()
{
    DialogOK = true;
    if (!m_activated) {
        m_activated = true;
        COMMCTRL::CenterForm(this);
        MsgBox::SetHourglass(true);
        LoadModemList();
        MsgBox::SetHourglass(false);
    }
    ui->TbPort->setText(QStringLiteral(" ") + QString::number(ActiveComm ? ActiveComm->CommPort() : 0));
    ui->BtnOkExit_0->setFocus();
    ui->List1->setFocus();
}

void MWModem::ClosePort()
{
    if (ActiveComm && ActiveComm->PortOpen())
        ActiveComm->setPortOpen(false);
}

void MWModem::closeEvent(QCloseEvent* e)
{
    // The close box chooses nothing; DialogOK keeps the True of the activation.
    e->accept();
    m_tag.clear();
    ClosePort();
    MsgBox::SetHourglass(false);
    done(QDialog::Accepted);
}

void MWModem::reject()
{
    // Esc is the Cancel button.
    BtnOkExit_Click(1);
}

// ---------------------------------------------------------------------------
// OK and Cancel

void MWModem::BtnOkExit_Click(int index)
{
    if (index == 1) {
        CancelRequested = True16;
        m_tag.clear();
        ClosePort();
        MsgBox::SetHourglass(false);
        DialogOK = false;
        done(QDialog::Rejected);
        return;
    }

    const QString caption = windowTitle();
    InitCommConstants();
    const std::int32_t n = ChosenRecord();
    if (n == 0) {
        MsgBox::Beep();
        MsgBox::Show(QStringLiteral("Invalid Modem in database"), MsgBox::OKOnly);
        return;
    }
    qint64 port = 0;
    if (ui->List2->currentItem()->text().trimmed() != QLatin1String("Null Modem")) {
        port = RodezOdaz::LeadingInteger(ui->TbPort->text());
        if (port == 0) {
            MsgBox::Show(QStringLiteral("No Port Specified"), MsgBox::OKOnly);
            return;
        }
        CommControl* c = ActiveComm;
        bool opened = false;
        if (c) {
            ClosePort();
            opened = port >= 1 && port <= 16 && c->setCommPort(static_cast<short>(port));
            c->setSettings(Record(n).HighestBaud < 2400 ? QStringLiteral("300,N,8,1") : QStringLiteral("2400,N,8,1"));
            opened = opened && c->setPortOpen(true);
        }
        if (!opened) {
            ClosePort();
            MsgBox::Show(QStringLiteral("COM") + QString::number(port) + QStringLiteral(" is not available"),
                         MsgBox::OKOnly);
            return;
        }

        setWindowTitle(QStringLiteral("Configuring your modem, please wait..."));
        MsgBox::SetHourglass(true);
        bool retried = false;
        MWMODEM1::Int16 timeout = 30;
        const QString init = CaretToCtrl(COMMCTRL::CleanString(Record(n).InitString));
        const int cr = init.indexOf(QChar(13));
        if (cr >= 0) {
            const QString first = COMMCTRL::CleanString(init.left(cr + 1));
            QPointer<MWModem> self(this);
            for (;;) {
                QString command = first;
                MWMODEM1::Int16 count = 1, reply = 0;
                MWMODEM1::SendModemCmd(ActiveComm, command, count, timeout, reply);
                if (!self) {
                    MsgBox::SetHourglass(false);
                    return;
                }
                if (reply == MWMODEM1::RespOK)
                    break;
                if ((reply == MWMODEM1::RespTimeout || reply == MWMODEM1::RespError) && !retried) {
                    setWindowTitle(QStringLiteral("An Error occurred, trying again.."));
                    timeout = static_cast<MWMODEM1::Int16>(timeout + 10);
                    retried = true;
                    continue;
                }
                setWindowTitle(caption);
                MsgBox::SetHourglass(false);
                if (reply == MWMODEM1::RespTimeout || reply == MWMODEM1::RespError)
                    MsgBox::Show(QStringLiteral("Error: You may have picked the wrong modem."), MsgBox::OKOnly);
                else
                    MsgBox::Show(ResultMessage(), MsgBox::OKOnly);
                ClosePort();
                return;
            }
        }
    }

    // Saving (the record fetched again: the wait above ran the event loop).
    if (n > ModemRecords.size()) {
        setWindowTitle(caption);
        MsgBox::SetHourglass(false);
        ClosePort();
        return;
    }
    ModemRecord& rec = Record(n);
    setWindowTitle(QStringLiteral("Saving Information..."));
    struct Key {
        const char* key;
        QString ModemRecord::*field;
        int width;
        const char* fallback;
    };
    const Key keys[] = {
        {"ModemName", &ModemRecord::Model, ModelWidth, "Generic 2400 Baud Modem"},
        {"InitString", &ModemRecord::InitString, InitWidth, "AT^M"},
        {"Connect", &ModemRecord::Connect, ConnectWidth, "CONNECT"},
        {"Attention", &ModemRecord::Attention, AttentionWidth, "AT"},
        {"Hangup", &ModemRecord::Hangup, HangupWidth, "ATH^M"},
        {"Reset", &ModemRecord::Reset, ResetWidth, "ATZ^M"},
        {"Answer", &ModemRecord::Answer, AnswerWidth, "ATA^M"},
        {"Dial", &ModemRecord::Dial, DialWidth, "ATDT"},
        {"Busy", &ModemRecord::Busy, BusyWidth, "BUSY"},
    };
    auto value = [&](const Key& k) {
        const QString cleaned = COMMCTRL::CleanString(rec.*k.field);
        rec.*k.field = Fixed(cleaned, k.width);
        return cleaned.isEmpty() ? QString::fromLatin1(k.fallback) : cleaned;
    };
    const QString section = ModemSection();
    ProfileFile ini(COMMCTRL::IniPath());
    bool written = ini.writeString(section, QStringLiteral("ModemNumber"), QString::number(rec.ModemNumber));
    written = written && ini.writeString(section, QLatin1String(keys[0].key), value(keys[0]));
    written = written && ini.writeString(section, QStringLiteral("HighestBaud"), QString::number(rec.HighestBaud));
    for (int k = 1; written && k < int(std::size(keys)); ++k)
        written = ini.writeString(section, QLatin1String(keys[k].key), value(keys[k]));
    if (!written) {
        setWindowTitle(caption);
        MsgBox::SetHourglass(false);
        MsgBox::Show(QStringLiteral("Could not save the modem settings.\r\n") + ini.lastError(), MsgBox::OKOnly);
        ClosePort();
        return;
    }
    ModemRecord& slot = PortModems[MWMODEM1::GetCommIndex(ActiveComm) - 1];
    slot.ModemNumber = rec.ModemNumber;
    slot.HighestBaud = rec.HighestBaud;
    for (const Key& k : keys)
        slot.*k.field = rec.*k.field;

    m_tag = QStringLiteral("COM") + QString::number(port) + QStringLiteral(": ") + rec.Model;
    ClosePort();
    setWindowTitle(caption);
    MsgBox::SetHourglass(false);
    done(QDialog::Accepted);
}

// ---------------------------------------------------------------------------
// The Utilities menu

void MWModem::MUtil_Click(int index)
{
    switch (index) {
    case 1: EditModem(); break;
    case 2: AddModem(); break;
    case 3: DeleteModem(); break;
    case 5: PackDatabase(); break;
    default: break;
    }
}

void MWModem::EditModem()
{
    const std::int32_t n = ChosenRecord();
    if (n == 0) {
        MsgBox::Beep();
        MsgBox::Show(QStringLiteral("Invalid Modem in database"), MsgBox::OKOnly);
        return;
    }
    const ModemRecord& r = Record(n);
    MWModStr* editor = MWModStr::Instance();
    using COMMCTRL::CleanString;
    editor->setText("ModemNumber", QStringLiteral(" ") + QString::number(r.ModemNumber));
    editor->setText("HighestBaud", QStringLiteral(" ") + QString::number(r.HighestBaud));
    editor->setText("Vendor", QStringLiteral(" ") + r.Vendor.trimmed());
    editor->setText("Model", QStringLiteral(" ") + r.Model.trimmed());
    editor->setText("Init", CleanString(r.InitString));
    editor->setText("Connect", CleanString(r.Connect));
    editor->setText("Answer", CleanString(r.Answer));
    editor->setText("Busy", CleanString(r.Busy));
    editor->setText("Dial", CleanString(r.Dial));
    editor->setText("Attention", CleanString(r.Attention));
    editor->setText("Hangup", CleanString(r.Hangup));
    editor->setText("ResetStr", CleanString(r.Reset));
    EditRecordNo = n;
    editor->exec();
}

void MWModem::AddModem()
{
    const std::int32_t n = ModemCount + 1;
    ModemRecords.resize(ModemCount);
    ModemRecord r;
    r.ModemNumber = MaxModemNumber + 1;
    r.HighestBaud = 57600;
    r.InitString = QStringLiteral("AT^M");
    MakeFixed(r);
    ModemRecords.append(r);

    MWModStr* editor = MWModStr::Instance();
    editor->setText("ModemNumber", QStringLiteral(" ") + QString::number(r.ModemNumber));
    editor->setText("HighestBaud", QStringLiteral(" 57600"));
    editor->setText("Model", QStringLiteral(" "));
    editor->setText("Init", QStringLiteral("AT^M"));
    EditRecordNo = -n;
    editor->exec();
    if (editor->Tag() == QLatin1String(" ")) {
        ModemCount = ModemCount + 1;
        MaxModemNumber = MaxModemNumber + 1;
        LoadModemList();
    } else {
        ModemRecords.resize(ModemCount);
    }
}

void MWModem::DeleteModem()
{
    const std::int32_t n = ChosenRecord();
    if (n == 0) {
        MsgBox::Beep();
        MsgBox::Show(QStringLiteral("Invalid Modem in database"), MsgBox::OKOnly);
        return;
    }
    if (!MarkDeleted(n))
        return;
    {
        const QSignalBlocker b2(ui->List2);
        delete ui->List2->takeItem(ui->List2->currentRow());
        ui->List2->setCurrentRow(-1);
    }
    if (ui->List2->count() == 0) {
        const QSignalBlocker b1(ui->List1);
        QListWidgetItem* make = ui->List1->takeItem(ui->List1->currentRow());
        if (make == m_newestMake)
            m_newestMake = nullptr;
        delete make;
        ui->List1->setCurrentRow(-1);
    }
    List1_Click();
}

void MWModem::PackDatabase()
{
    setCursor(Qt::WaitCursor);
    if (Pack())
        LoadModemList();
    unsetCursor();
}
