#include "ButtonDef.h"
#include "ui_ButtonDef.h"

#include "COMMCTRL.h"
#include "COMMDESK1.h"
#include "MsgBox.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVariant>

namespace {

const char* const kTagProperty = "Tag";
const QString kCrLf = QStringLiteral("\r\n");

bool lineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Stores the place of the first CR LF of the text in CrLfPosition and
// returns it (0: none).
int noteCrLf(const QString& text)
{
    const int pos = static_cast<int>(text.indexOf(kCrLf)) + 1;
    COMMDESK1::CrLfPosition = QString::number(pos);
    return pos;
}

}  // namespace

QString ButtonDef::ButtonTag(const QPushButton* button)
{
    return button ? button->property(kTagProperty).toString() : QString();
}

void ButtonDef::setButtonTag(QPushButton* button, const QString& text)
{
    if (button)
        button->setProperty(kTagProperty, text);
}

ButtonDef* ButtonDef::Instance(QWidget* mainWindow)
{
    if (!mainWindow)
        return nullptr;
    if (auto* existing = mainWindow->findChild<ButtonDef*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    std::array<QPushButton*, ButtonCount> buttons{};
    for (int i = 0; i < ButtonCount; ++i)
        buttons[i] = mainWindow->findChild<QPushButton*>(QStringLiteral("Btn_%1").arg(i));
    return new ButtonDef(mainWindow, buttons);
}

ButtonDef::ButtonDef(QWidget* mainWindow, const std::array<QPushButton*, ButtonCount>& buttons)
    : QDialog(mainWindow), ui(std::make_unique<Ui::ButtonDef>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (int i = 0; i < ButtonCount; ++i)
        m_btn[i] = buttons[i];

    connect(ui->BtnNo, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_rebuilding)
            BtnNo_Click();
    });
    connect(ui->BtnCap, &QLineEdit::textChanged, this, [this] { BtnCap_Change(); });
    connect(ui->BtnText, &QLineEdit::textChanged, this, [this] { BtnText_Change(); });
    connect(ui->AddCr, &QCheckBox::toggled, this, [this] { AddCr_Click(); });
    connect(ui->Quit, &QPushButton::clicked, this, [this] { Quit_Click(); });
    ui->BtnCap->installEventFilter(this);

    Form_Load();
}

ButtonDef::~ButtonDef() = default;

QString ButtonDef::listItem(int index, const QString& caption)
{
    return QString::number(index + 1) + QStringLiteral(" - ") + caption;
}

QPushButton* ButtonDef::chosen() const
{
    const int i = ui->BtnNo->currentIndex();
    return (i >= 0 && i < ButtonCount) ? m_btn[i].data() : nullptr;
}

void ButtonDef::Form_Load()
{
    m_rebuilding = true;
    for (int i = 0; i < ButtonCount; ++i)
        ui->BtnNo->addItem(listItem(i, m_btn[i] ? m_btn[i]->text() : QString()));
    ui->BtnNo->setCurrentIndex(-1);
    m_rebuilding = false;
    ui->BtnNo->setCurrentIndex(0);
    COMMCTRL::CenterForm(this);
}

void ButtonDef::makeDefault(QPushButton* button)
{
    // One default button in the window, as a dialog keeps it.
    for (const auto& b : m_btn)
        if (b && b != button)
            b->setDefault(false);
    if (button)
        button->setDefault(true);
}

void ButtonDef::BtnNo_Click()
{
    QPushButton* b = chosen();
    // A button without caption loads nothing: the boxes keep what they show.
    if (!b || b->text().isEmpty())
        return;
    ui->BtnCap->setText(b->text());
    const QString tag = ButtonTag(b);
    const int pos = noteCrLf(tag);
    const QString shown = pos > 0 ? tag.left(pos - 1) : tag;
    ui->BtnText->setText(shown);
    ui->AddCr->setChecked(pos > 0 || shown.isEmpty());
    makeDefault(b);
}

void ButtonDef::refuse(QLineEdit* box, const QString& previous, const QString& why)
{
    const int cursor = box->cursorPosition() - static_cast<int>(box->text().size() - previous.size());
    {
        const QSignalBlocker quiet(box);
        box->setText(previous);
        box->setCursorPosition(qMax(0, cursor));
    }
    MsgBox::Show(why, MsgBox::OKOnly | MsgBox::Exclamation);
}

void ButtonDef::BtnCap_Change()
{
    const QString caption = ui->BtnCap->text();
    if (caption.contains(QLatin1Char('=')) || lineBreak(caption)) {
        refuse(ui->BtnCap, m_caption,
               QStringLiteral("A caption cannot hold \"=\" or a line break: the settings file could not keep it."));
        return;
    }
    m_caption = caption;
    if (QPushButton* b = chosen())
        b->setText(caption);
}

void ButtonDef::BtnCap_LostFocus()
{
    const int i = ui->BtnNo->currentIndex();
    if (i < 0)
        return;
    m_rebuilding = true;
    ui->BtnNo->removeItem(i);
    ui->BtnNo->insertItem(i, listItem(i, ui->BtnCap->text()));
    ui->BtnNo->setCurrentIndex(i);
    m_rebuilding = false;
    BtnNo_Click();
}

void ButtonDef::BtnText_Change()
{
    const QString text = ui->BtnText->text();
    if (text.contains(QLatin1Char('~')) || lineBreak(text)) {
        refuse(ui->BtnText, m_text,
               QStringLiteral("A text cannot hold \"~\" or a line break: the settings file keeps a text's line end as "
                              "\"~\" (tick \"Add Cr Lf\" for one at its end)."));
        return;
    }
    m_text = text;
    if (QPushButton* b = chosen())
        setButtonTag(b, text + (ui->AddCr->isChecked() ? kCrLf : QString()));
}

void ButtonDef::AddCr_Click()
{
    QPushButton* b = chosen();
    if (!b)
        return;
    QString tag = ButtonTag(b);
    const int pos = noteCrLf(tag);
    if (ui->AddCr->isChecked() && pos == 0)
        tag += kCrLf;
    else if (!ui->AddCr->isChecked() && pos > 0)
        tag = tag.left(pos - 1);
    setButtonTag(b, tag);
}

void ButtonDef::Quit_Click()
{
    if (QPushButton* b = chosen())
        b->setDefault(false);
    setResult(QDialog::Accepted);
    hide();
}

void ButtonDef::reject()
{
    Quit_Click();
}

bool ButtonDef::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->BtnCap && event->type() == QEvent::FocusOut) {
        // Focus moving inside the window; not the window losing activation
        // or a menu popping up.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            BtnCap_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}
