#pragma once
// Shared variables of the modem program's start-up module that the engine's
// transfer dialogs read and write: the transfer folders and the file-exists
// policies of downloads. The start-up module keeps them in the settings file.
#include <QString>
#include <cstdint>

namespace COMMDESK1 {

// Folder for received files, ending in "/".
extern QString DownloadDir;
// Folder offered for files to send, ending in "/".
extern QString UploadDir;
// What a Zmodem receive does with a file that exists already:
// 0 resume, 1 skip, 2 rename, 3 overwrite.
extern std::int16_t ZmodemOption;
// The same for the other protocols: 0 cancel, 1 rename, 2 overwrite.
extern std::int16_t TransferOption;

}  // namespace COMMDESK1
