// Kermit against C-Kermit and G-Kermit over a pseudo-terminal pair, both
// directions: the file set byte for byte, a 7-bit line with parity, a noisy
// line.
#include "PtyPeers.h"

#include <QTemporaryDir>

using namespace PtyPeers;

namespace {

enum class Who { CKermit, GKermit };

struct Case {
    Who peer;
    bool peerSends;
    bool parity = false;     // the peer runs with even parity: a 7-bit line
    int bigSize = 1024 * 1024;
    QString extra = {};      // more C-Kermit settings
};

QString ckermitCommand(const QString& line, bool parity, const QString& extra, const QString& action)
{
    return QStringLiteral("set line %1, set carrier-watch off, set speed 115200, set flow none, %2"
                          "set transfer mode manual, set file type binary, set file names literal, "
                          "%3%4, exit")
        .arg(line, parity ? QStringLiteral("set parity even, ") : QString(),
             extra.isEmpty() ? QString() : extra + ", ", action);
}

void runCase(const Case& c, const QStringList& relayArgs = {})
{
    const QString peerProgram = c.peer == Who::CKermit ? "kermit" : "gkermit";
    if (!have(peerProgram) || !have(tool("xfer")))
        GTEST_SKIP() << peerProgram.toStdString() << " or xfer not available";
    QTemporaryDir src, dst;
    const QStringList names = writeFileSet(src.path(), c.bigSize);
    Relay relay(relayArgs);
    ASSERT_TRUE(relay.ok());
    Peer ours, peer;
    if (c.peerSends) {
        ours.start(tool("xfer"), {"receive", "--protocol", "kermit", "--port", relay.a, "--dir", dst.path()});
        ASSERT_TRUE(waitUntilOpen(ours.pid(), relay.a)) << ours.output().toStdString();
        if (c.peer == Who::CKermit)
            peer.start("kermit", {"-Y", "-C", ckermitCommand(relay.b, c.parity, c.extra, "send " + src.path() + "/*")});
        else
            peer.shell(QStringLiteral("exec gkermit -i -P %2 -s * <%1 >%1").arg(relay.b, c.parity ? "-p e" : ""),
                       src.path());
    } else {
        if (c.peer == Who::CKermit)
            peer.start("kermit", {"-Y", "-C", ckermitCommand(relay.b, c.parity, c.extra, "receive")}, dst.path());
        else
            peer.shell(QStringLiteral("exec gkermit -i -P %2 -r <%1 >%1").arg(relay.b, c.parity ? "-p e" : ""),
                       dst.path());
        ASSERT_TRUE(waitUntilOpen(peer.pid(), relay.b)) << peer.output().toStdString();
        QStringList files;
        for (const QString& n : names)
            files << src.path() + "/" + n;
        ours.start(tool("xfer"), QStringList{"send", "--protocol", "kermit", "--port", relay.a} + files);
    }
    const int oursRc = ours.wait(90000);
    const int peerRc = peer.wait(30000);
    EXPECT_EQ(oursRc, 0) << ours.output().toStdString();
    EXPECT_EQ(peerRc, 0) << peer.output().toStdString();
    for (const QString& n : names)
        EXPECT_EQ(readFile(dst.path() + "/" + n), readFile(src.path() + "/" + n)) << n.toStdString();
}

}  // namespace

TEST(KermitInterop, FromCKermit) { runCase({Who::CKermit, true}); }
TEST(KermitInterop, ToCKermit) { runCase({Who::CKermit, false}); }
TEST(KermitInterop, FromGKermit) { runCase({Who::GKermit, true}); }
TEST(KermitInterop, ToGKermit) { runCase({Who::GKermit, false}); }

// On a paced line the stream to G-Kermit runs for seconds before the
// end-of-file packet; G-Kermit's receiver must see that packet once.
TEST(KermitInterop, StreamingToGKermitOnAPacedLine)
{
    runCase({Who::GKermit, false, false, 300000}, {"--cps", "100000"});
}

// C-Kermit with even parity sets the 8th bit of what it sends and asks for
// 8th-bit prefixing; every byte value still arrives.
TEST(KermitInterop, SevenBitLineWithParityFromCKermit) { runCase({Who::CKermit, true, true, 100000}); }
TEST(KermitInterop, SevenBitLineWithParityToCKermit) { runCase({Who::CKermit, false, true, 100000}); }
TEST(KermitInterop, SevenBitLineWithParityFromGKermit) { runCase({Who::GKermit, true, true, 100000}); }
TEST(KermitInterop, SevenBitLineWithParityToGKermit) { runCase({Who::GKermit, false, true, 100000}); }

// One error in 20,000 bytes, changed or dropped.
TEST(KermitInterop, NoisyLineFromCKermit)
{
    runCase({Who::CKermit, true, false, 400000}, {"--noise", "20000", "--drop", "--seed", "3"});
}
TEST(KermitInterop, NoisyLineToCKermit)
{
    runCase({Who::CKermit, false, false, 400000}, {"--noise", "20000", "--drop", "--seed", "4"});
}

// The block check C-Kermit asks for is the one both use.
TEST(KermitInterop, BlockCheck1FromCKermit)
{
    runCase({Who::CKermit, true, false, 100000, "set block-check 1"});
}
TEST(KermitInterop, BlockCheck2ToCKermitWithShortPackets)
{
    runCase({Who::CKermit, false, false, 100000, "set block-check 2, set receive packet-length 90"});
}

// Sliding windows (C-Kermit offers eight) on a noisy line, both ways.
TEST(KermitInterop, SlidingWindowsOnANoisyLineFromCKermit)
{
    runCase({Who::CKermit, true, false, 400000, "set window 8"}, {"--noise", "20000", "--drop", "--seed", "5"});
}
TEST(KermitInterop, SlidingWindowsOnANoisyLineToCKermit)
{
    runCase({Who::CKermit, false, false, 400000, "set window 8"}, {"--noise", "20000", "--drop", "--seed", "6"});
}
