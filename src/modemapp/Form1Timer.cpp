// The retrieval timer of the main window. The retrieval itself is not built
// yet: until it is, an unattended run ends here. The retrieval replaces this
// file with its own handler.
#include "Form1.h"

#include "COMMDESK1.h"

#include <QTimer>

void Form1::Timer1_Timer()
{
    m_timer1->stop();
    COMMDESK1::EndProgram(0);
}
