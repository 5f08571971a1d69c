#include "XferProtocols.h"
namespace Xfer {
std::unique_ptr<Engine> makeZmodemEngine(Direction, Host&) { return nullptr; }
}
