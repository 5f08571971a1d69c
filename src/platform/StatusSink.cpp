#include "StatusSink.h"

namespace StatusSink {
namespace {
Writer g_writer;
}
void SetWriter(Writer w) { g_writer = std::move(w); }
void Show(const QString& text)
{
    if (g_writer)
        g_writer(text);
}
}  // namespace StatusSink
