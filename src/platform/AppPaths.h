#pragma once
// Where things live on Linux. The legacy suite ran from one program folder
// with data, temp and database below it and kept its settings in the Windows
// folder; this is the one place that maps those onto a Linux system.
#include <QString>
#include <QStringList>

namespace AppPaths {

// The program folder, ending with "/". The folder of the running executable
// unless STORMEYE_HOME names another.
QString ProgramFolder();

// The folder that stands in for the Windows folder: settings files live here.
// $STORMEYE_SETTINGS, else $XDG_CONFIG_HOME/stormeye (~/.config/stormeye).
// Ends with "/"; created on first use.
QString SettingsFolder();

// Full path of a settings file named as the legacy code names it
// ("NMBRTERM.INI"), the name matched without regard to case as FindNoCase
// says (a file "nmbrterm.ini" brought over is the one read and written).
// Makes no folder: a missing file reads as empty, and ProfileFile makes the
// folder when it writes.
QString SettingsFilePath(const QString& iniName);

// Folder where the programs keep logs of their own (state folder), ends with "/".
QString StateFolder();

// Device path of COM1..COM16. Order: $STORMEYE_COMn, then key "COMn" of
// section "Ports" in the settings file named (the running program's own,
// ProgramIniName(), when none is named), then /dev/ttyS(n-1). Every serial
// control maps its port number through here. Returns empty text for a
// number outside 1..16.
QString ComDevicePath(int port, const QString& iniName = QString());

// Makes sure a folder text ends with "/".
QString WithSeparator(const QString& folder);

// Executable name without folder (argv[0]'s file name), as the legacy
// App.EXEName gives it.
QString ExeName();

// The running program's settings file name: the executable name before its
// first "." followed by ".INI" ("nmbrterm.INI").
QString ProgramIniName();

// The maker's loader program that takes over a received data archive:
// the executable "wxload" in the program folder.
QString WxloadPath();

// The program that shows a picture: $STORMEYE_PICTURE_VIEWER, else key
// "PictureViewer" of section "Programs" in the program's settings file,
// else xdg-open. The text names a program, optionally with arguments of
// its own, split like a command line (no shell); the picture's path is
// added as one more argument by the caller.
QStringList PictureViewerCommand();

// The path of the file `name` in `folder` (which ends with "/"), its name
// matched without regard to case, as the old file system did: an exact
// match first, else the first match in name order; folder + name when
// there is none.
QString FindNoCase(const QString& folder, const QString& name);

// The data folder (the program folder followed by "data/") and the path of
// the data file `name` there, matched without regard to case as FindNoCase
// says. Every data file of both programs is opened through DataFile.
QString DataFolder();
QString DataFile(const QString& name);

// Makes the program folder the current folder; returns false if it cannot.
bool EnterProgramFolder();

// Folder of the suite's programs (nmbrterm, slotplan, pageout), ending with
// "/": $STORMEYE_PROGRAMS, else the folder of the running executable.
QString ProgramsFolder();

// Full name of one of the suite's programs ("slotplan").
QString SuiteProgram(const QString& name);

// The program that opens a text file for editing, with arguments of its own
// (the file is added as one more argument): $STORMEYE_EDITOR, else key
// "Editor" of section "Programs" in the given settings file, else
// "xdg-open". The text is split as CommandLine::Split says (quotes keep
// blanks), never run through a shell.
QStringList EditorCommand(const QString& iniName);

}  // namespace AppPaths
