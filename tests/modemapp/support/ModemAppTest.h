#pragma once
// The modem program started in the test's own process: fresh program and
// settings folders, scripted message boxes, the program's end recorded
// instead of leaving the event loop, and everything put back afterwards.
#include "COMMCTRL.h"
#include "COMMDESK1.h"
#include "Form1.h"
#include "JetWriter.h"
#include "MWPort.h"
#include "MWSCRIPT.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "TestEnv.h"
#include "comm/CommControl.h"

#include <QString>
#include <gtest/gtest.h>

namespace ModemAppTest {

inline int& endedWith()
{
    static int status = -100;
    return status;
}

struct App : ::testing::Test {
    TempHome home;
    BoxAnswers boxes;

    void SetUp() override
    {
        // COM1 names no device unless a test gives one, and the modem is a
        // null modem that needs no initialisation.
        qputenv("STORMEYE_COM1", home.path("no-such-device").toLocal8Bit());
        useModem("Null Modem");
        {
            ProfileFile f = ini();
            f.writeString("Port_PortOne", "Comm Port", " 1");
            f.writeString("Port_PortOne", "Settings", "2400,N,8,1");
            f.writeString("Port_PortOne", "DTREnable", "True");
            f.writeString("Port_PortOne", "RTSEnable", "True");
            f.writeString("Port_PortOne", "Handshaking", " 0");
            f.writeString("Terminal_PortOne", "Emulation", " 2");
        }
        endedWith() = -100;
        COMMDESK1::SetEndHandler([](int status) { endedWith() = status; });
        COMMDESK1::UserName.clear();
        COMMDESK1::SignOnCancelled = 0;
        COMMDESK1::UpdatePrivilege = 0;
        COMMDESK1::DataZipName.clear();
        COMMDESK1::ZmodemOption = 0;
        COMMDESK1::TransferOption = 0;
        RodezOdaz::MW_TransferType = 0;
        RodezOdaz::TransferProtocol = 0;
        RodezOdaz::ScriptRunning = 0;
        RodezOdaz::Recording = 0;
        RodezOdaz::CancelRequested = 0;
        // Each run starts with an empty modem table, as a new process does:
        // the start-up's modem initialisation appends a slot, but the
        // operations read the first slot of the Tag, so a slot left by an
        // earlier test would stand for this test's modem.
        RodezOdaz::PortTags.clear();
        RodezOdaz::PortModems.clear();
    }
    void TearDown() override
    {
        qunsetenv("STORMEYE_COM1");
        COMMDESK1::Finish();
        COMMDESK1::SetEndHandler(nullptr);
        MWPort::ClearEndRequested();
        MWSCRIPT::SetStopHandler(nullptr);
        RodezOdaz::MW_TransferType = 0;
        RodezOdaz::ScriptRunning = 0;
        RodezOdaz::Recording = 0;
    }
    // The modem of the main control, as the modem dialog stores it.
    void useModem(const QString& model)
    {
        ProfileFile f = ini();
        f.writeString("Modem_PortOne", "ModemNumber", " 1");
        f.writeString("Modem_PortOne", "ModemName", model);
    }
    bool ended() const { return endedWith() != -100; }
    ProfileFile ini() const { return ProfileFile(COMMCTRL::IniPath()); }
    Form1* form() const { return COMMDESK1::MainForm(); }
    CommControl* comm() const { return form()->Comm1(); }

    void writeDb(bool signon, const QList<JetWriter::SystemUser>& users = {})
    {
        JetWriter::SystemDb db;
        db.signon = signon;
        db.users = users;
        QString error;
        ASSERT_TRUE(JetWriter::WriteSystemDb(home.path("database/systemdb.mdb"), JetWriter::Version::Jet4, db,
                                             &error))
            << error.toStdString();
    }
};

}  // namespace ModemAppTest
