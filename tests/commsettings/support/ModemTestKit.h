#pragma once
// Helpers for the modem database tests: database files built in the test,
// dialogs driven while they are shown modally, and a process that loses
// root's right to write anywhere (so a folder's permissions count).
#include "DialogDriver.h"
#include "ModemDB.h"
#include "ModemRecord.h"

#include <QDialog>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

inline ModemRecord Modem(std::int32_t number, const char* make, const char* model, const char* init = "ATZ^M",
                         std::int32_t baud = 2400)
{
    ModemRecord r = ModemRecord::Generic();
    r.ModemNumber = number;
    r.Vendor = QString::fromLatin1(make);
    r.Model = QString::fromLatin1(model);
    r.InitString = QString::fromLatin1(init);
    r.HighestBaud = baud;
    return r;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs 'act' once the dialog is shown by 'show' (which returns when it closes).
inline void WhileModal(QDialog* dialog, const std::function<void()>& show, const std::function<void()>& act)
{
    struct State {
        bool acted = false;
        bool over = false;
        std::function<void()> act;
    };
    auto state = std::make_shared<State>();
    state->act = act;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [state, dialog, weak = std::weak_ptr<std::function<void()>>(poll)] {
        if (state->over || state->acted)
            return;
        if (dialog->isVisible()) {
            state->acted = true;
            state->act();
        } else if (auto p = weak.lock()) {
            QTimer::singleShot(5, dialog, *p);
        }
    };
    QTimer::singleShot(0, dialog, *poll);
    show();
    state->over = true;
    EXPECT_TRUE(state->acted) << "the dialog was not shown";
}

// The effective capabilities without DAC override while the object lives.
class NoDacOverride {
public:
    NoDacOverride()
    {
        m_hdr.version = _LINUX_CAPABILITY_VERSION_3;
        m_hdr.pid = 0;
        if (syscall(SYS_capget, &m_hdr, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_ok = syscall(SYS_capset, &m_hdr, reduced) == 0;
    }
    ~NoDacOverride()
    {
        if (m_ok)
            syscall(SYS_capset, &m_hdr, m_saved);
    }

private:
    __user_cap_header_struct m_hdr{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};
