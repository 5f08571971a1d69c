#pragma once
// Weak stand-ins for the control's transfer members that the interpreter
// uses, for as long as the control has no transfers of its own: no transfer
// ever starts. The control's own definitions, once built, take precedence at
// link time, and the tests then run against the real transfers.
// Include in exactly one source file of a test program.
#include "xfer/CommControlStandIn.h"

#define STANDIN __attribute__((weak))
STANDIN short CommControl::XferStatus() const { return 0; }
STANDIN bool CommControl::XferActive() const { return false; }
STANDIN void CommControl::CancelTransfer() {}
#undef STANDIN
