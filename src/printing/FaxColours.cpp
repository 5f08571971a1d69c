#include "FaxColours.h"

#include "db/SystemDatabase.h"
#include "errkit/RunError.h"

#include <memory>

namespace FaxColours {
namespace {
Source g_source;
}

Colours ReadSystemDatabase(const QString& path)
{
    SystemDatabase db;
    if (!db.open(path))
        throw RunError(3024, db.errorText());
    const std::unique_ptr<SystemTable> table = db.openTable(QStringLiteral("system preferences"));
    if (!table)
        throw RunError(3078, db.errorText());
    if (!table->moveFirst())
        throw RunError(3021, table->errorText().isEmpty() ? QStringLiteral("No current record.") : table->errorText());
    Colours c;
    auto colour = [&](const QString& field) {
        QVariant v;
        if (!table->field(field, &v))
            throw RunError(3265, table->errorText());
        if (!v.isValid())
            throw RunError(94, QStringLiteral("Invalid use of Null"));
        return std::int32_t(v.toInt());
    };
    c.land = colour(QStringLiteral("landcolor"));
    c.water = colour(QStringLiteral("watercolor"));
    return c;
}

void SetSource(Source source) { g_source = std::move(source); }

Colours Read()
{
    if (g_source)
        return g_source();
    return ReadSystemDatabase(SystemDatabase::DefaultPath());
}

}  // namespace FaxColours
