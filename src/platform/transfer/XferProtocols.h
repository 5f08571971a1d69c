#pragma once
// Factories of the protocol engines (one per protocol family).
#include "XferEngine.h"

namespace Xfer {

// Xmodem (checksum, CRC, 1K), Ymodem-Batch and Ymodem-G.
std::unique_ptr<Engine> makeXmodemEngine(short protocol, Direction dir, Host& host);
std::unique_ptr<Engine> makeZmodemEngine(Direction dir, Host& host);

}  // namespace Xfer
