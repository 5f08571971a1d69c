#pragma once
// Two pseudo-terminals joined back to back: what one end writes the other
// reads, optionally paced to a character rate and with noise (a byte in
// `every` changed, or dropped).
#include <QString>

struct RelayOptions {
    long long cps = 0;     // characters per second each way; 0 = unpaced
    long long every = 0;   // one error in this many bytes; 0 = clean
    bool drop = false;     // errors drop bytes as well as change them
    unsigned seed = 1;
};

// Prints the two devices on one line to stdout, then relays until killed.
int runRelay(const RelayOptions& options);
