#pragma once
// Factories of the protocol engines (one per protocol family).
#include "XferEngine.h"

namespace Xfer {

// Xmodem (checksum, CRC, 1K), Ymodem-Batch and Ymodem-G.
std::unique_ptr<Engine> makeXmodemEngine(short protocol, Direction dir, Host& host);
std::unique_ptr<Engine> makeZmodemEngine(Direction dir, Host& host);

// The file information a Ymodem or Zmodem sender puts after the file name's
// NUL ("size mtime ...", the time in octal, up to the next NUL): fills the
// size and time of 'f' where they read as valid.
void readFileInfo(const QByteArray& info, IncomingFile& f);

}  // namespace Xfer
