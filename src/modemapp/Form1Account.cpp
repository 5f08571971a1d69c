// The main window's items of the account set-up.
#include "Form1.h"

#include "AccountDialogs.h"

void Form1::apn_Click()
{
    phonenum dialog(this);
    dialog.exec();
}

void Form1::uid_Click()
{
    userpass dialog(this);
    dialog.exec();
}
