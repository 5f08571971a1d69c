#include "tzform.h"

#include "MsgBox.h"
#include "SLOTPLAN1.h"
#include "ui_tzform.h"

#include <QLineEdit>
#include <QMenuBar>

tzform::tzform(std::function<void()> rebuild, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::tzform>()), m_rebuild(std::move(rebuild))
{
    ui->setupUi(this);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("tzmenubar"));
    bar->addAction(ui->ex2);
    bar->addAction(ui->hlp);  // no action, as in the legacy dialog
    layout()->setMenuBar(bar);
    ui->timecombo->lineEdit()->setReadOnly(true);
    // Nothing is typed here; without a completer the combo matches its
    // text to an item with case counting, as zone names are compared.
    ui->timecombo->setCompleter(nullptr);
    connect(ui->timecombo, &QComboBox::activated, this, [this] { timecombo_Click(); });
    connect(ui->ex2, &QAction::triggered, this, [this] { ex2_Click(); });
    Form_Load();
}

tzform::~tzform() = default;

void tzform::Form_Load()
{
    SLOTPLAN1::TimeZoneTable table;
    QString error;
    const bool ok = SLOTPLAN1::ReadTimeZoneTable(&table, &error);
    // Filling the list and showing the zone is no choice: nothing is
    // rebuilt. The zone's own item is made current, so that the text and
    // the item agree: an editable combo whose text differs from its item
    // takes the text as a choice when the focus leaves it. A zone the
    // table lacks stands as the text with no item current.
    const QSignalBlocker block(ui->timecombo);
    for (const SLOTPLAN1::TimeZoneEntry& z : table.zones)
        ui->timecombo->addItem(z.name);
    ui->timecombo->setCurrentIndex(
        ui->timecombo->findText(SLOTPLAN1::TimeZoneName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->timecombo->setEditText(SLOTPLAN1::TimeZoneName);
    if (!ok)
        MsgBox::Show(error, MsgBox::Exclamation);
    adjustSize();
    SLOTPLAN1::CenterForm(this);
}

void tzform::timecombo_Click()
{
    SLOTPLAN1::TimeZoneName = ui->timecombo->currentText();
    if (m_rebuild)
        m_rebuild();
}

void tzform::ex2_Click() { accept(); }
