#pragma once
// Help access shared by nmbrterm and slotplan. The legacy programs opened the
// suite's help file "seo.HLP" at a numbered topic through the Windows help
// engine. That engine does not exist here: a help viewer named in a setting
// is started with two arguments, the help file and the topic number.
//
// The viewer: $STORMEYE_HELP_VIEWER, else key "Viewer" of section "Help" in
// the program's settings file. The text is a program, optionally followed by
// arguments of its own (split like a command line, never run through a
// shell). With no viewer configured the help calls do nothing.
#include <QString>
#include <QStringList>
#include <cstdint>

class QObject;

namespace ContextIDs {

// Topics of the suite's help file.
constexpr int NmbrtermTopic = 5490;
constexpr int SlotplanTopic = 5580;

// The help file of a program folder: the folder followed by "/seo.HLP", or
// only "seo.HLP" when the folder, with surrounding blanks trimmed, already
// ends in "/". The untrimmed folder goes into the name.
QString HelpFileName(const QString& programFolder);

// Records the owner window and sets the program's help file name from the
// program folder.
void InitHelp(QObject* owner);

// Shows the topic: starts the viewer with the help file and the topic. A
// viewer this owner started before is ended first (one help window per
// owner, as the legacy engine kept it). Nothing is reported.
void ShowHelpContext(std::int32_t topic);

// Ends the viewer that the owner started, if it still runs.
void QuitHelp();

// For tests and diagnostics: the owner, the help file name and the viewer
// command the next ShowHelpContext would use (empty when none is set).
QObject* HelpOwner();
QString HelpFile();
QStringList ViewerCommand();
// True while a viewer started for the current owner runs.
bool ViewerRunning();

}  // namespace ContextIDs
