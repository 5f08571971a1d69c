#pragma once
// The land and water colours of the fax conversion, from the first record of
// table "system Preferences" of the system database (fields landcolor and
// watercolor, colour values 0x00BBGGRR). One small function, replaceable in
// tests.
#include <QString>
#include <cstdint>
#include <functional>

namespace FaxColours {

struct Colours {
    std::int32_t land = 0;
    std::int32_t water = 0;
};

// Reads the colours from the system database at path. Raises RunError with
// the database's own message on any failure.
Colours ReadSystemDatabase(const QString& path);

// Where Read() takes the colours from; an empty function restores the
// system database under the program folder.
using Source = std::function<Colours()>;
void SetSource(Source source);

// The colours for the fax conversion. Raises RunError on failure.
Colours Read();

}  // namespace FaxColours
