#include "FaxColours.h"

#include "AppPaths.h"
#include "errkit/RunError.h"

namespace FaxColours {
namespace {
Source g_source;
}

Colours ReadSystemDatabase(const QString& path)
{
    throw RunError(3024, QStringLiteral("Couldn't read the system database '%1'").arg(path));
}

void SetSource(Source source) { g_source = std::move(source); }

Colours Read()
{
    if (g_source)
        return g_source();
    return ReadSystemDatabase(AppPaths::ProgramFolder() + QStringLiteral("database/systemdb.mdb"));
}

}  // namespace FaxColours
