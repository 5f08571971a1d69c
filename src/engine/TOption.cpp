#include "TOption.h"

#include "AppPaths.h"
#include "COMMDESK1Vars.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "ui_TOption.h"

#include <QEvent>
#include <QShowEvent>

namespace {
TOption* g_instance = nullptr;

const char* const kOption1Help[] = {
    "ZModem transfers will be automatically resumed",
    "ZModem transfers will skip files if they arlready exist",
    "ZModem transfers will automatically rename the file if it exists",
    "ZModem transfers will overwrite the file if it already exists",
};
const char* const kOption2Help[] = {
    "File transfers will be canceled if file already exists",
    "File transfers will automatically rename the file if it exists",
    "File transfers will overwrite the file if it already exists",
};

// Checks the button of the given index and no other; an index outside the
// group leaves every button clear.
void SetOption(const QList<QRadioButton*>& group, int index)
{
    for (QRadioButton* b : group)
        b->setAutoExclusive(false);
    for (int i = 0; i < group.size(); ++i)
        group[i]->setChecked(i == index);
    for (QRadioButton* b : group)
        b->setAutoExclusive(true);
}

int FirstChecked(const QList<QRadioButton*>& group)
{
    for (int i = 0; i < group.size(); ++i)
        if (group[i]->isChecked())
            return i;
    return -1;
}
}  // namespace

TOption::TOption(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TOption>())
{
    ui->setupUi(this);
    connect(ui->Okay, &QPushButton::clicked, this, [this] { Okay_Click(); });
    connect(ui->Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
    for (int i = 0; i < 4; ++i)
        option1(i)->installEventFilter(this);
    for (int i = 0; i < 3; ++i)
        option2(i)->installEventFilter(this);
    ui->Text1->installEventFilter(this);
    ui->Text2->installEventFilter(this);
}

TOption::~TOption()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TOption* TOption::Instance()
{
    if (!g_instance)
        g_instance = new TOption();
    return g_instance;
}

QRadioButton* TOption::option1(int index) const
{
    QRadioButton* const b[] = {ui->Option1_0, ui->Option1_1, ui->Option1_2, ui->Option1_3};
    return b[index];
}

QRadioButton* TOption::option2(int index) const
{
    QRadioButton* const b[] = {ui->Option2_0, ui->Option2_1, ui->Option2_2};
    return b[index];
}

void TOption::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        Form_Activate();
}

void TOption::Form_Activate()
{
    ui->Text1->setFocus();
    const QString home = MWXfer::WithSlash(AppPaths::ProgramFolder());
    ui->Text1->setText(COMMDESK1::DownloadDir.isEmpty() ? home : COMMDESK1::DownloadDir);
    ui->Text2->setText(COMMDESK1::UploadDir.isEmpty() ? home : COMMDESK1::UploadDir);
    SetOption({ui->Option1_0, ui->Option1_1, ui->Option1_2, ui->Option1_3}, COMMDESK1::ZmodemOption);
    SetOption({ui->Option2_0, ui->Option2_1, ui->Option2_2}, COMMDESK1::TransferOption);
}

bool TOption::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == ui->Text1) {
            ui->Status->setText(QStringLiteral("Path for downloaded files"));
            ui->Text1->selectAll();
        } else if (watched == ui->Text2) {
            ui->Status->setText(QStringLiteral("Path for uploaded files"));
            ui->Text2->selectAll();
        } else {
            for (int i = 0; i < 4; ++i)
                if (watched == option1(i))
                    ui->Status->setText(QString::fromLatin1(kOption1Help[i]));
            for (int i = 0; i < 3; ++i)
                if (watched == option2(i))
                    ui->Status->setText(QString::fromLatin1(kOption2Help[i]));
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TOption::Okay_Click()
{
    // An empty folder would mean the root folder: refused, nothing changes.
    if (ui->Text1->text().trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("Please enter a download directory."), MsgBox::Exclamation);
        ui->Text1->setFocus();
        return;
    }
    if (ui->Text2->text().trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("Please enter an upload directory."), MsgBox::Exclamation);
        ui->Text2->setFocus();
        return;
    }
    // Linux names are case-sensitive: the folders are kept as typed.
    COMMDESK1::DownloadDir = MWXfer::WithSlash(ui->Text1->text());
    COMMDESK1::UploadDir = MWXfer::WithSlash(ui->Text2->text());
    const int z = FirstChecked({ui->Option1_0, ui->Option1_1, ui->Option1_2, ui->Option1_3});
    if (z >= 0)
        COMMDESK1::ZmodemOption = static_cast<std::int16_t>(z);
    const int t = FirstChecked({ui->Option2_0, ui->Option2_1, ui->Option2_2});
    if (t >= 0)
        COMMDESK1::TransferOption = static_cast<std::int16_t>(t);
    MWXfer::MWSetTransferDirs(COMMDESK1::DownloadDir, COMMDESK1::UploadDir);
    done(QDialog::Accepted);
}

void TOption::Cancel_Click() { done(QDialog::Rejected); }
