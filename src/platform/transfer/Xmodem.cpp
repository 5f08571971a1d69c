#include "XferProtocols.h"
namespace Xfer {
std::unique_ptr<Engine> makeXmodemEngine(short, Direction, Host&) { return nullptr; }
}
