// The zip control: extraction into a folder, the listing, and archives
// whose entries would write outside the folder.
#include "zip/ZipCtl.h"

#include "TestFiles.h"
#include "ZipMaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using TestFiles::readFile;

namespace {

class ZipCtlTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString dest() const { return root.path() + QStringLiteral("/temp"); }
    QString zip() const { return root.path() + QStringLiteral("/temp/NMBR.ZIP"); }
    void SetUp() override { QDir(root.path()).mkpath(QStringLiteral("temp")); }
    int extract(int option = ZipCtl::OverwriteAll)
    {
        ctl.setDestination(dest());
        ctl.setZipFile(zip());
        ctl.setOption(option);
        std::int16_t flags = 0;
        return ctl.Extract(flags);
    }
    // Every file below the root, as paths relative to it.
    QStringList allFiles() const
    {
        QStringList out;
        QDir base(root.path());
        std::function<void(const QString&)> walk = [&](const QString& dir) {
            for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                               QDir::System, QDir::Name)) {
                out << base.relativeFilePath(fi.filePath());
                if (fi.isDir() && !fi.isSymLink())
                    walk(fi.filePath());
            }
        };
        walk(root.path());
        return out;
    }
    ZipCtl ctl;
};

TEST_F(ZipCtlTest, ExtractsEveryEntryAndOverwritesWithOptionTwo)
{
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("STORM.DAT"), QByteArray(70000, 'x')},
                                {QStringLiteral("maps/"), {}, ZipMakerEntry::Folder},
                                {QStringLiteral("maps/track.gif"), "GIF89a"},
                                {QStringLiteral("sub\\win.txt"), "backslash"}}));
    TestFiles::writeFile(dest() + QStringLiteral("/STORM.DAT"), "old");
    EXPECT_EQ(extract(), ZipCtl::Ok) << ctl.LastError().toStdString();
    EXPECT_EQ(readFile(dest() + QStringLiteral("/STORM.DAT")), QByteArray(70000, 'x'));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/maps/track.gif")), QByteArray("GIF89a"));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/sub/win.txt")), QByteArray("backslash"));
    EXPECT_EQ(ctl.Extracted().size(), 3);
    // No temporary files are left behind.
    EXPECT_FALSE(allFiles().join(' ').contains(QStringLiteral(".unzip-")));
}

TEST_F(ZipCtlTest, OtherOptionsKeepExistingFiles)
{
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("a.txt"), "new"}, {QStringLiteral("b.txt"), "new"}}));
    TestFiles::writeFile(dest() + QStringLiteral("/a.txt"), "old");
    EXPECT_EQ(extract(0), ZipCtl::Ok);
    EXPECT_EQ(readFile(dest() + QStringLiteral("/a.txt")), QByteArray("old"));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/b.txt")), QByteArray("new"));
}

TEST_F(ZipCtlTest, AFileOfTheNameInAnotherCaseIsTheSameFile)
{
    // A temp folder brought over from the old system holds "storm.dat" where
    // the archive has "STORM.DAT": the old programs had one file for both.
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("STORM.DAT"), "new storms"},
                                {QStringLiteral("maps/Track.GIF"), "GIF89a"},
                                {QStringLiteral("b.txt"), "new"}}));
    TestFiles::writeFile(dest() + QStringLiteral("/storm.dat"), "old storms");
    TestFiles::writeFile(dest() + QStringLiteral("/Storm.Dat"), "older storms");
    ASSERT_TRUE(QDir(dest()).mkpath(QStringLiteral("maps")));
    TestFiles::writeFile(dest() + QStringLiteral("/maps/track.gif"), "old picture");
    // A link of such a name is no file of the folder's: it is left alone.
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(dest() + QStringLiteral("/B.TXT")).constData()), 0);

    // Options other than 2 keep what is there, whatever its letter case.
    EXPECT_EQ(extract(0), ZipCtl::Ok) << ctl.LastError().toStdString();
    EXPECT_EQ(readFile(dest() + QStringLiteral("/storm.dat")), QByteArray("old storms"));
    EXPECT_FALSE(QFileInfo::exists(dest() + QStringLiteral("/STORM.DAT")));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/maps/track.gif")), QByteArray("old picture"));

    // Option 2 replaces it: the archive's name holds the new data, and no
    // old copy is left beside it.
    EXPECT_EQ(extract(), ZipCtl::Ok) << ctl.LastError().toStdString();
    EXPECT_EQ(allFiles(), (QStringList{"temp", "temp/B.TXT", "temp/NMBR.ZIP", "temp/STORM.DAT", "temp/b.txt",
                                       "temp/maps", "temp/maps/Track.GIF"}));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/STORM.DAT")), QByteArray("new storms"));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/maps/Track.GIF")), QByteArray("GIF89a"));
    EXPECT_EQ(readFile(dest() + QStringLiteral("/b.txt")), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(dest() + QStringLiteral("/B.TXT")).isSymLink());
}

TEST_F(ZipCtlTest, ListingReportsEachFileInArchiveOrder)
{
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("z.txt"), "1"},
                                {QStringLiteral("pics/"), {}, ZipMakerEntry::Folder},
                                {QStringLiteral("pics/sat.gif"), "22"},
                                {QStringLiteral("a.txt"), "333"}}));
    QStringList names;
    QList<qint64> sizes;
    QObject::connect(&ctl, &ZipCtl::FileListed, [&](const QString& n, qint64 size) {
        names << n;
        sizes << size;
    });
    ctl.setZipFile(zip());
    EXPECT_EQ(ctl.List(), ZipCtl::Ok);
    EXPECT_EQ(names, (QStringList{QStringLiteral("z.txt"), QStringLiteral("pics/sat.gif"), QStringLiteral("a.txt")}));
    EXPECT_EQ(sizes, (QList<qint64>{1, 2, 3}));
}

// An archive made on Windows may separate its folders with backslashes:
// the listing names each file where extraction put it, and passes over
// its folders.
TEST_F(ZipCtlTest, ListingNamesFilesInWindowsFoldersAsExtractionWritesThem)
{
    // Its folder entries too end in a backslash.
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("PHOTOS\\"), {}},
                                {QStringLiteral("PHOTOS\\IR\\SAT.GIF"), "GIF89a"},
                                {QStringLiteral("PHOTOS\\IR\\"), {}}}));
    ASSERT_EQ(extract(), ZipCtl::Ok) << ctl.LastError().toStdString();
    QStringList names;
    QObject::connect(&ctl, &ZipCtl::FileListed, [&](const QString& n) { names << n; });
    EXPECT_EQ(ctl.List(), ZipCtl::Ok);
    EXPECT_EQ(names, QStringList{QStringLiteral("PHOTOS/IR/SAT.GIF")});
    EXPECT_EQ(readFile(dest() + QLatin1Char('/') + names.value(0)), QByteArray("GIF89a"));
}

TEST_F(ZipCtlTest, HostileEntriesRefuseTheWholeArchiveBeforeWritingAnything)
{
    struct Case {
        const char* what;
        ZipMakerEntry bad;
    };
    const QString outside = root.path() + QStringLiteral("/outside.txt");
    const Case cases[] = {
        {"climbs out", {QStringLiteral("../outside.txt"), "x"}},
        {"climbs out inside", {QStringLiteral("maps/../../outside.txt"), "x"}},
        {"absolute", {outside, "x"}},
        {"absolute, backslash", {QStringLiteral("\\outside.txt"), "x"}},
        {"drive letter", {QStringLiteral("C:outside.txt"), "x"}},
        {"link", {QStringLiteral("evil"), root.path().toUtf8() + "/outside.txt", ZipMakerEntry::Link}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("first.txt"), "good"}, c.bad}));
        const QStringList before = allFiles();
        EXPECT_EQ(extract(), ZipCtl::Refused);
        EXPECT_TRUE(ctl.LastError().contains(c.bad.name)) << ctl.LastError().toStdString();
        EXPECT_EQ(allFiles(), before);  // not even the good entry
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
}

TEST_F(ZipCtlTest, LinksLyingInTheFolderAreReplacedNotFollowed)
{
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    TestFiles::writeFile(outside + QStringLiteral("/victim.txt"), "keep");
    // A link under an entry's name is replaced by the file itself.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/victim.txt"), dest() + QStringLiteral("/STORM.DAT")));
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("STORM.DAT"), "data"}}));
    EXPECT_EQ(extract(), ZipCtl::Ok);
    EXPECT_FALSE(QFileInfo(dest() + QStringLiteral("/STORM.DAT")).isSymLink());
    EXPECT_EQ(readFile(dest() + QStringLiteral("/STORM.DAT")), QByteArray("data"));
    EXPECT_EQ(readFile(outside + QStringLiteral("/victim.txt")), QByteArray("keep"));

    // A folder link that leads out of the destination is refused.
    ASSERT_TRUE(QFile::link(outside, dest() + QStringLiteral("/maps")));
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("maps/victim.txt"), "evil"}}));
    EXPECT_EQ(extract(), ZipCtl::Refused);
    EXPECT_EQ(readFile(outside + QStringLiteral("/victim.txt")), QByteArray("keep"));
}

TEST_F(ZipCtlTest, FolderLinksInTheWayRefuseTheArchiveBeforeAnyFolderIsMade)
{
    // Links already lying in the destination, at the first level and deeper
    // down; whatever they lead to, no folder is made through them.
    const QString outside = root.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QDir().mkpath(dest() + QStringLiteral("/real/inner"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), dest() + QStringLiteral("/plantdir")));
    ASSERT_TRUE(QFile::link(outside, dest() + QStringLiteral("/real/inner/down")));
    ASSERT_TRUE(QFile::link(QStringLiteral("real"), dest() + QStringLiteral("/inside")));
    struct Case {
        const char* what;
        QString entry;
        ZipMakerEntry::Kind kind;
    };
    const Case cases[] = {
        {"first level", QStringLiteral("plantdir/newdir/deeper/x.txt"), ZipMakerEntry::File},
        {"first level, a folder entry", QStringLiteral("plantdir/newdir/"), ZipMakerEntry::Folder},
        {"the folder entry itself", QStringLiteral("plantdir/"), ZipMakerEntry::Folder},
        {"third level", QStringLiteral("real/inner/down/newdir/x.txt"), ZipMakerEntry::File},
        {"a link that stays inside", QStringLiteral("inside/newdir/x.txt"), ZipMakerEntry::File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first entry would make folders of its own before the bad one.
        ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("good/sub/first.txt"), "good"}, {c.entry, "evil", c.kind}}));
        const QString before = allFiles().join(QLatin1Char(' '));
        EXPECT_EQ(extract(), ZipCtl::Refused);
        EXPECT_TRUE(ctl.LastError().contains(c.entry)) << ctl.LastError().toStdString();
        EXPECT_EQ(allFiles().join(QLatin1Char(' ')).toStdString(), before.toStdString());
        EXPECT_TRUE(QDir(outside).isEmpty());
    }
}

TEST_F(ZipCtlTest, AFileThatCannotBeWrittenSaysTheSystemsReason)
{
    // A file size limit makes the write fail the way a full disk does: the
    // system call refuses, and the system's own reason is what the user reads.
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("small.txt"), "fits"},
                                {QStringLiteral("BIG.DAT"), TestFiles::randomBytes(256 * 1024, 7)}}));
    const qint64 archiveSize = QFileInfo(zip()).size();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Not a multiple of the blocks written: one write is cut short first.
    small.rlim_cur = 100000;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int status = extract();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, ZipCtl::WriteFailed);
    EXPECT_TRUE(ctl.LastError().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << ctl.LastError().toStdString();
    EXPECT_TRUE(ctl.LastError().contains(QStringLiteral("BIG.DAT"))) << ctl.LastError().toStdString();
    EXPECT_FALSE(ctl.LastError().contains(QStringLiteral("Unknown error"))) << ctl.LastError().toStdString();
    // What was written before stays; the part of the failed file does not.
    EXPECT_EQ(readFile(dest() + QStringLiteral("/small.txt")), QByteArray("fits"));
    EXPECT_FALSE(QFileInfo::exists(dest() + QStringLiteral("/BIG.DAT")));
    EXPECT_FALSE(allFiles().join(' ').contains(QStringLiteral(".unzip-")));
    EXPECT_EQ(QFileInfo(zip()).size(), archiveSize);
}

TEST_F(ZipCtlTest, MissingAndDamagedArchivesAreReported)
{
    EXPECT_EQ(extract(), ZipCtl::CannotOpen);
    EXPECT_TRUE(ctl.LastError().contains(QStringLiteral("NMBR.ZIP")));
    TestFiles::writeFile(zip(), "this is no zip archive");
    EXPECT_EQ(extract(), ZipCtl::CannotOpen);
    EXPECT_EQ(ctl.List(), ZipCtl::CannotOpen);

    // A stored entry whose data was spoiled after it was written.
    ASSERT_TRUE(MakeZip(zip(), {{QStringLiteral("a.txt"), QByteArray(4000, 'a')}}));
    QFile f(zip());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[100] = char(bytes[100] ^ 0x55);
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_EQ(extract(), ZipCtl::ReadFailed);
}

}  // namespace
