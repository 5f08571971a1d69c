#pragma once
// The account dialogs: the access phone number (phonenum) and the account
// id and password (userpass). Each OK rewrites the account file with the
// fields it changes (the others kept) and the login script from its
// template; Cancel writes nothing.
#include <QDialog>
#include <memory>

namespace Ui {
class phonenum;
class userpass;
}

class phonenum : public QDialog {
    Q_OBJECT
public:
    explicit phonenum(QWidget* parent = nullptr);
    ~phonenum() override;

protected:
    void showEvent(QShowEvent* e) override;

private slots:
    void ok_Click();
    void command3d1_Click();

private:
    void Form_Load();
    std::unique_ptr<Ui::phonenum> ui;
    bool m_loaded = false;
};

class userpass : public QDialog {
    Q_OBJECT
public:
    explicit userpass(QWidget* parent = nullptr);
    ~userpass() override;

protected:
    void showEvent(QShowEvent* e) override;

private slots:
    void ok_Click();
    void command3d1_Click();

private:
    std::unique_ptr<Ui::userpass> ui;
    bool m_centred = false;
};
