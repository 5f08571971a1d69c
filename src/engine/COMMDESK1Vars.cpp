#include "COMMDESK1Vars.h"

namespace COMMDESK1 {

QString DownloadDir;
QString UploadDir;
std::int16_t ZmodemOption = 0;
std::int16_t TransferOption = 0;

}  // namespace COMMDESK1
