#include "audit/AuditLog.h"
#include "audit/UploadHistory.h"
#include "platform/CurlProgram.h"
#include "platform/LocaleFormat.h"
#include "support/Receiver.h"
#include "support/TestApp.h"
#include "upload/CommandRunner.h"
#include "upload/CurlProgress.h"
#include "upload/FailureWords.h"
#include "upload/ManualUpload.h"
#include "upload/RateTimetable.h"
#include "upload/ShowUpload.h"
#include "upload/UploadRate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QByteArray Recording = QByteArray("ID3\x00\x01\xff", 6).repeated(5000);

class UploadTest : public ::testing::Test
{
protected:
    UploadTest()
    {
        app.environment.pathDirs = {u"/usr/bin"_s, u"/bin"_s};
        app.ctx.CFG.UploadURL = receiver.url();
        recording = app.writeFile(u"shows/rock, pop.mp3"_s, Recording);
        picture = app.writeFile(u"shows/pic.png"_s, "PNG picture");
        QDir().mkpath(app.auditFolder());
        ShowTableRecord &t = app.ctx.ShowTable;
        t.Filename[1] = recording;
        t.Title[1] = u"Breakfast \"%date%\"; <x @y\nz"_s;
        t.Description[1] = u"@/etc/passwd <notes"_s;
        t.Picture[1] = picture;
#ifdef Q_OS_WIN
        QFile::copy(QCoreApplication::applicationDirPath() + u"/curl.exe"_s, curl);
#endif
    }

    // A stand-in for curl beside the program: a shell script.
    void fakeCurl(const QByteArray &script)
    {
        const QString path = app.writeFile(u"program/curl"_s, "#!/bin/sh\n" + script);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    }
    QString replyFile() const
    {
        return app.auditFolder() + u"upload.txt"_s;
    }

    TestApp app;
    Receiver receiver;
    QString recording;
    QString picture;
#ifdef Q_OS_WIN
    // Windows looks for curl.exe beside the program alone.
    const QString curl = app.ctx.WorkingDirectory + u"curl.exe"_s;
#else
    const QString curl = u"/usr/bin/curl"_s;
#endif
};

// The command lines of curl processes of this test, read as any local user could.
QByteArrayList curlCommandLines()
{
    QByteArrayList lines;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        const QByteArray stat = fileBytes(u"/proc/%1/stat"_s.arg(pid));
        if (stat.contains("(curl)") && stat.split(' ').value(3).toLongLong() == ::getpid())
            lines.append(fileBytes(u"/proc/%1/cmdline"_s.arg(pid)));
    }
    return lines;
}

#ifdef Q_OS_WIN
// The priority class, as any program that may query a process reads it.
using Priority = DWORD;
const Priority LowPriority = BELOW_NORMAL_PRIORITY_CLASS;

Priority ownPriority()
{
    return GetPriorityClass(GetCurrentProcess());
}

QList<Priority> curlPriorities()
{
    QList<Priority> priorities;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != GetCurrentProcessId() ||
            _wcsicmp(entry.szExeFile, L"curl.exe") != 0)
            continue;
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        priorities.append(GetPriorityClass(process));
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return priorities;
}
#elif defined(Q_OS_LINUX)
struct Priority
{
    int nice = 0;
    int ioClass = 0;
    bool operator==(const Priority &) const = default;
};
const Priority LowPriority{10, 3};

Priority priorityOf(int pid)
{
    const QByteArray stat = fileBytes(u"/proc/%1/stat"_s.arg(pid));
    const int ioPriority = int(::syscall(SYS_ioprio_get, 1, pid));
    return {stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(16).toInt(), ioPriority >> 13};
}

Priority ownPriority()
{
    return priorityOf(::getpid());
}

QList<Priority> curlPriorities()
{
    QList<Priority> priorities;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        const QByteArray stat = fileBytes(u"/proc/%1/stat"_s.arg(pid));
        if (stat.contains("(curl)") && stat.split(' ').value(3).toLongLong() == ::getpid())
            priorities.append(priorityOf(pid.toInt()));
    }
    return priorities;
}
#endif

#if defined(Q_OS_WIN) || defined(Q_OS_LINUX)
TEST_F(UploadTest, CurlYieldsTheProcessorAndTheDiskUnlessToldOtherwise)
{
    const Priority own = ownPriority();
    for (const bool low : {true, false}) {
        app.ctx.Options.lowUploadPriority = low;
        std::mutex seenMutex;
        QList<Priority> seen;
        receiver.whileHeld([&] {
            const std::lock_guard lock(seenMutex);
            seen.append(curlPriorities());
        });
        UploadShow(app.ctx, 1);
        const std::lock_guard lock(seenMutex);
        EXPECT_EQ(seen, QList<Priority>({low ? LowPriority : own})) << low;
        EXPECT_EQ(ownPriority(), own);
    }
}
#endif

// The rate of the window an upload starts in goes to curl, which keeps to it.
TEST_F(UploadTest, AnUploadKeepsToTheRateInForceAtItsStart)
{
    app.ctx.Options.maxUploadRate = u"512k"_s;
    app.ctx.ShowTable.MaxUploadRate[1] = u"06:00,off 12:00,2M 18:00,off"_s;
    app.ctx.ShowTable.Picture[1].clear();
    app.ctx.CFG.UploadURL = receiver.timedUrl();
    QFile big(recording);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(10 * 1000 * 1000, 'x'));
    big.close();

    UploadShow(app.ctx, 1);

    ASSERT_EQ(receiver.requests().size(), 1) << app.auditTexts().join(u'\n').toStdString();
    EXPECT_LT(receiver.requests()[0].secondHalfRate, 1.1 * (2 << 20)); // Wine may be slower
    EXPECT_TRUE(app.ctx.DosCommand.contains(u" --limit-rate 2097152 "_s));
    EXPECT_TRUE(
        app.auditTexts().contains(u"UploadShow| Upload rate: 2 MiB/s ([Show1] MaxUploadRate)"_s));
}

TEST(UploadRate, AShowsOwnRateUnlessItIsNotUnderstoodThenTheGeneralOne)
{
    ShowTableRecord table;
    table.MaxUploadRate[1] = u"22:00,1M 06:00,off"_s;
    table.MaxUploadRate[2] = u"fast"_s;
    UploadOptions options;
    options.maxUploadRate = u"Mon-08:00,256k Fri-18:00,off"_s;
    const QString ownIsBad = u"[Show2] MaxUploadRate 'fast' is not understood: 'fast' is not a "
                             "rate such as 512k, 2M or off"_s;
    const struct
    {
        int show;
        QDateTime at;
        QString text;
    } rows[] = {
        {1, QDateTime(QDate(2026, 12, 7), QTime(23, 59)), u"1 MiB/s ([Show1] MaxUploadRate)"_s},
        {1, QDateTime(QDate(2026, 12, 8), QTime(5, 59)), u"1 MiB/s ([Show1] MaxUploadRate)"_s},
        {1, QDateTime(QDate(2026, 12, 8), QTime(6, 0)), u"no limit ([Show1] MaxUploadRate)"_s},
        {2, QDateTime(QDate(2026, 12, 7), QTime(9, 0)),
         u"256 KiB/s ([General] MaxUploadRate); "_s + ownIsBad},
        {0, QDateTime(QDate(2026, 12, 6), QTime(9, 0)), u"no limit ([General] MaxUploadRate)"_s},
        {0, QDateTime(QDate(2026, 12, 7), QTime(7, 59)), u"no limit ([General] MaxUploadRate)"_s},
        {3, QDateTime(QDate(2026, 12, 11), QTime(17, 59)),
         u"256 KiB/s ([General] MaxUploadRate)"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(UploadRate::inForce(table, options, row.show, row.at).text(), row.text)
            << row.show << ' ' << row.at.toString().toStdString();
    options.maxUploadRate = u"2Q"_s;
    EXPECT_EQ(UploadRate::inForce(table, options, 2, {}).text(),
              u"no limit; "_s + ownIsBad +
                  u"; [General] MaxUploadRate '2Q' is not understood: '2Q' is not a rate such as "
                  "512k, 2M or off"_s);
    options.maxUploadRate.clear();
    EXPECT_EQ(UploadRate::inForce(table, options, 3, {}).text(), u"no limit"_s);
    EXPECT_EQ(UploadRate::expectedSeconds(10 * 1024 + 1, 1024), 11);
    EXPECT_EQ(UploadRate::expectedSeconds(10, 0), -1);
    EXPECT_EQ(UploadRate::durationText(580), u"9 min 40 s"_s);
    EXPECT_EQ(UploadRate::durationText(3600 + 5 * 60 + 59), u"1 h 05 min"_s);
}

// rclone's --bwlimit examples and forms; 7 December 2026 is a Monday.
TEST(RateTimetable, ReadsRcloneBandwidthLimitsAndTheirRateAtATime)
{
    const auto on = [](int day, int hour, int minute) {
        return QDateTime(QDate(2026, 12, 6 + day), QTime(hour, minute));
    };
    constexpr qint64 K = 1024;
    constexpr qint64 M = 1024 * 1024;
    const QString daily = u"08:00,512k 12:00,10M 13:00,512k 18:00,30M 23:00,off"_s;
    const QString weekly = u"Mon-00:00,512 Fri-23:59,10M Sat-10:00,1M Sun-20:00,off"_s;
    const QString mixed = u"Mon-00:00,512 12:00,1M Sun-20:00,off"_s;
    const struct
    {
        QString text;
        QDateTime at;
        qint64 rate;
    } rows[] = {
        {u""_s, on(1, 12, 0), 0},
        {u"1M"_s, on(1, 12, 0), M},
        {u"512"_s, on(1, 12, 0), 512 * K},
        {u"100b"_s, on(1, 12, 0), 100},
        {u"0.5M"_s, on(1, 12, 0), 512 * K},
        {u"2g"_s, on(1, 12, 0), 2048 * M},
        {u"OFF"_s, on(1, 12, 0), 0},
        {u"10M:100k"_s, on(1, 12, 0), 10 * M},
        {u"10M:off"_s, on(1, 12, 0), 10 * M},
        {u"off:1M"_s, on(1, 12, 0), 0},
        {daily, on(3, 7, 59), 0},
        {daily, on(3, 8, 0), 512 * K},
        {daily, on(3, 12, 30), 10 * M},
        {daily, on(3, 13, 0), 512 * K},
        {daily, on(3, 22, 59), 30 * M},
        {daily, on(3, 23, 0), 0},
        {u"  22:00,1M\t06:00,off "_s, on(2, 2, 0), M},
        {u"06:00,off 22:00,1M"_s, on(1, 0, 0), M},
        {u"08:00,512k:64k 23:00,off"_s, on(2, 9, 0), 512 * K},
        {weekly, on(1, 12, 0), 512 * K},
        {weekly, on(5, 23, 58), 512 * K},
        {weekly, on(5, 23, 59), 10 * M},
        {weekly, on(6, 9, 59), 10 * M},
        {weekly, on(6, 10, 0), M},
        {weekly, on(7, 19, 59), M},
        {weekly, on(7, 20, 0), 0},
        {weekly, on(8, 0, 0), 512 * K},
        {u"monday-09:00,1M sat-09:00,2M"_s, on(1, 8, 0), 2 * M},
        {mixed, on(1, 11, 59), 512 * K},
        {mixed, on(1, 12, 0), M},
        {mixed, on(2, 9, 0), M},
        {mixed, on(7, 20, 0), 0},
    };
    for (const auto &row : rows) {
        QString problem;
        const std::optional<RateTimetable> timetable = RateTimetable::parse(row.text, &problem);
        ASSERT_TRUE(timetable) << row.text.toStdString() << ": " << problem.toStdString();
        EXPECT_EQ(timetable->rateAt(row.at), row.rate)
            << row.text.toStdString() << " at " << row.at.toString().toStdString();
    }
    EXPECT_EQ(RateTimetable::parse(mixed, nullptr)->text(),
              u"Mon 00:00 512 KiB/s, 12:00 1 MiB/s, Sun 20:00 no limit"_s);
    EXPECT_EQ(RateTimetable::parse(u"1000b"_s, nullptr)->text(), u"1000 bytes/s"_s);
    EXPECT_FALSE(RateTimetable::parse(u"off"_s, nullptr)->limits());
    EXPECT_TRUE(RateTimetable::parse(u"08:00,off 23:00,1k"_s, nullptr)->limits());

    const struct
    {
        QString text;
        QString problem;
    } errors[] = {
        {u"fast"_s, u"'fast' is not a rate such as 512k, 2M or off"_s},
        {u"1X"_s, u"'1X' is not a rate such as 512k, 2M or off"_s},
        {u"-1M"_s, u"'-1M' is not a rate such as 512k, 2M or off"_s},
        {u"1M:2M:3M"_s, u"'1M:2M:3M' is not a rate such as 512k, 2M or off"_s},
        {u"1M:zz"_s, u"'1M:zz' is not a rate such as 512k, 2M or off"_s},
        {u"99999999P"_s, u"'99999999P' is not a rate such as 512k, 2M or off"_s},
        {u"1M 2M"_s, u"'1M' is not a time and a rate such as 08:00,512k"_s},
        {u"08:00,512k,1M"_s, u"'08:00,512k,1M' is not a time and a rate such as 08:00,512k"_s},
        {u"8:00,512k"_s, u"'8:00' is not a time HH:mm"_s},
        {u"24:00,1M"_s, u"'24:00' is not a time HH:mm"_s},
        {u"12:60,1M"_s, u"'12:60' is not a time HH:mm"_s},
        {u"Mun-08:00,1M"_s, u"'Mun' is not a weekday such as Mon"_s},
        {u"08:00,1M 12:00,fast"_s, u"'fast' is not a rate such as 512k, 2M or off"_s},
    };
    for (const auto &error : errors) {
        QString problem;
        EXPECT_FALSE(RateTimetable::parse(error.text, &problem)) << error.text.toStdString();
        EXPECT_EQ(problem, error.problem);
    }
}

TEST_F(UploadTest, SendsEverythingWholeLogsEveryStepAndIgnoresTheUsersCurlSettings)
{
    const QString curlHome = app.home() + u"/curlhome"_s;
    app.writeFile(curlHome + u"/.curlrc"_s, "form = \"leak=@/etc/hostname\"\noutput = \"" +
                                                (curlHome + u"/elsewhere"_s).toUtf8() +
                                                "\"\nurl = \"http://127.0.0.1:1/second\"\n");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", curlHome.toUtf8());
    qputenv("CURL_HOME", curlHome.toUtf8());
    std::mutex seenMutex;
    QByteArrayList seen;
    receiver.whileHeld([&] {
        const std::lock_guard lock(seenMutex);
        seen = curlCommandLines();
    });

    UploadShow(app.ctx, 1);
    qputenv("HOME", savedHome);
    qunsetenv("CURL_HOME");

    ASSERT_EQ(receiver.requests().size(), 1);
    const Receiver::Request request = receiver.requests().constFirst();
    EXPECT_EQ(request.target, "/upload?token=" + receiver.token());
    EXPECT_EQ(request.names(), QByteArrayList({"description", "mp3", "name", "picture"}));
    EXPECT_EQ(request.part("mp3"), Recording);
    EXPECT_EQ(request.parts[1].filename, "rock, pop.mp3");
    EXPECT_EQ(request.part("name"), "Breakfast \"06th December 2026\"; <x @y\nz");
    EXPECT_EQ(request.part("description"), "@/etc/passwd <notes");
    EXPECT_EQ(request.part("picture"), "PNG picture");
    EXPECT_EQ(fileBytes(replyFile()), "{\"ok\":true}");
    // The history has what curl counted as sent: the whole form.
    EXPECT_GT(UploadHistory::read(app.ctx.CFG, TestApp::sunday().addDays(-1)).value(0).bytesSent,
              Recording.size());
    EXPECT_FALSE(QFile::exists(curlHome + u"/elsewhere"_s));
#ifndef Q_OS_WIN // other users read command lines in /proc
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].contains(receiver.token()));
    EXPECT_TRUE(seen[0].startsWith("/usr/bin/curl\0-q\0-o\0"));
#endif

    const QString shown = app.ctx.DosCommand;
    EXPECT_TRUE(shown.startsWith(curl + u" -q -o \""_s + replyFile() + u'"'));
    EXPECT_TRUE(shown.endsWith(u" "_s + receiver.url()));
    EXPECT_EQ(app.view.command, shown);
    EXPECT_EQ(app.view.title, u"Breakfast \"06th December 2026\"; <x @y\nz"_s);
    EXPECT_EQ(app.view.statusHistory,
              QStringList({u"Uploading..."_s, u"Finished Upload: 14:03:27"_s}));
    EXPECT_TRUE(app.auditTexts().contains(
        u"UploadShow| Tunebarn Title: 'Breakfast \"06th December 2026\"; <x @y\\x0Az'"_s));
}

TEST_F(UploadTest, WithoutPictureOrRecording)
{
    app.ctx.ShowTable.Picture[1].clear();
    UploadShow(app.ctx, 1);
    ASSERT_EQ(receiver.requests().size(), 1);
    EXPECT_EQ(receiver.requests()[0].names(), QByteArrayList({"description", "mp3", "name"}));
    EXPECT_EQ(
        app.auditTexts().mid(0, 3),
        QStringList({u"UploadShow| Started..."_s,
                     u"UploadShow| WARNING: show 1 'Breakfast \"06th December 2026\"; <x @y\\x0Az': "
                     u"the recording is not MPEG audio: it holds an ID3 tag and no audio"_s,
                     u"UploadShow| Picture file doesnt exist: ''"_s}));

    app.view = RecordingView();
    QFile::remove(recording);
    // Show 100 is the last there can be.
    for (const int show : {1, 100, 101}) {
        app.ctx.Audit.reset();
        QFile::remove(app.auditFilePath(TestApp::sunday().date()));
        UploadShow(app.ctx, show);
        EXPECT_EQ(app.auditTexts(),
                  QStringList({u"UploadShow| Started..."_s,
                               show == 101 ? u"UploadShow| ERROR: show number 101 out of range"_s
                                           : u"UploadShow| Show file doesnt exist: '"_s +
                                                 app.ctx.ShowTable.Filename[show] + u'\''}));
    }
    EXPECT_EQ(receiver.requests().size(), 1);
    EXPECT_EQ(app.view.status, u"Idle"_s);
    EXPECT_TRUE(app.view.command.isEmpty());
}

TEST_F(UploadTest, RefusalsAndBrokenConnectionsAreFailuresThatQuoteTheReply)
{
    const QByteArray tooLong = "{\"error\":\"too big\"" + QByteArray(64 * 1024, ' ') + '}';
    const struct
    {
        int status;
        QByteArray body;
        QString url; // empty: the receiver's
        QString failure;
    } cases[] = {
        {400,
         "{\"error\":\"bad token\"}",
         {},
         u"exit value 0, HTTP status 400, reply: '{\"error\":\"bad token\"}'"_s},
        {500,
         "line one\r\n\r\nline two",
         {},
         u"exit value 0, HTTP status 500, reply: 'line one line two'"_s},
        {300, "choose", {}, u"exit value 0, HTTP status 300, reply: 'choose'"_s},
        {201, "created", {}, {}},
        {200, {}, u"http://127.0.0.1:1/upload"_s, u"exit value 7, HTTP status 000, reply: ''"_s},
        {413,
         tooLong,
         {},
         u"exit value 0, HTTP status 413, reply: '"_s + QString::fromLatin1(tooLong.left(300)) +
             u'\''},
    };
    for (const auto &c : cases) {
        app.ctx.Audit.reset();
        app.view = RecordingView();
        receiver.answerOthers({c.status, c.body});
        app.ctx.CFG.UploadURL = c.url.isEmpty() ? receiver.url() : c.url;
        UploadShow(app.ctx, 1);
        const QStringList lines = app.auditTexts();
        QFile::remove(app.auditFilePath(TestApp::sunday().date()));
        EXPECT_EQ(app.view.status, c.failure.isEmpty() ? u"Finished Upload: 14:03:27"_s
                                                       : u"Upload Failed: 14:03:27"_s);
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(lines.filter(u"FAILED"_s).isEmpty());
            continue;
        }
        EXPECT_TRUE(lines.contains(u"UploadShow| Upload FAILED: "_s + c.failure))
            << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.last(), u"UploadShow| Uploading: Finished Upload."_s);
        if (!c.url.isEmpty()) {
            EXPECT_EQ(lines.filter(u"UploadShow| curl said: 'curl: (7) Failed to connect"_s).size(),
                      1);
        }
    }
    // A reply longer than is read is quoted by its start, not taken for the document it begins.
    EXPECT_TRUE(UploadHistory::read(app.ctx.CFG, TestApp::sunday().addDays(-1))
                    .last()
                    .reason.startsWith(u"the service refused it (HTTP 413: {\"error\""_s));
}

TEST(FailureWords, WhatHappenedAndWhatFollowsInPlainWords)
{
    const auto tried = [](int exitValue, const char *status, const QByteArray &reply = {},
                          const char *said = "") {
        return TryResult{true, exitValue, QString::fromLatin1(status), reply,
                         QString::fromLatin1(said)};
    };
    TryResult timedOut = tried(143, "000");
    timedOut.timedOut = true;
    timedOut.timeLimitMinutes = 1;
    TryResult stopped = tried(143, "000");
    stopped.stopped = true;
    // A service that echoes the secrets of the address, and drives the terminal.
    TryResult echoed =
        tried(22, "401", R"({"message":"\u001b[2Jtoken s3cr3t/1 or pa55word\u0000"})");
    echoed.uploadUrl = u"https://studio:pa55word@h.example/up?v=1&token=s3cr3t%2F1"_s;
    TryResult redirected = tried(0, "302");
    redirected.redirectUrl = u"https://login.example/sso?next=%2Fupload&token=abc"_s;
    const struct
    {
        TryResult result;
        const char *words;
    } rows[] = {
        {{}, "curl could not be started"},
        {timedOut, "it timed out and was stopped after 1 minute"},
        {stopped, "it was stopped as the program closed"},
        {echoed, "the service refused it (HTTP 401: \\x1B[2Jtoken **** or ****\\x00)"},
        {redirected,
         "the service redirected it to https://login.example/sso?next=****&token=**** (HTTP 302), "
         "so nothing was stored"},
        {tried(0, "301"), "the service redirected it (HTTP 301), so nothing was stored"},
        {tried(0, "503", R"({"error":{"message":"storage backend down"}})"),
         "the service refused it (HTTP 503: storage backend down)"},
        {tried(22, "401", R"({"errors":[{"detail":"bad token"}]})"),
         "the service refused it (HTTP 401: bad token)"},
        {tried(0, "500", "\r\n  Internal   trouble \r\nmore"),
         "the service refused it (HTTP 500: Internal trouble)"},
        {tried(0, "502", "<html><head><title>502 Bad Gateway</title></head></html>"),
         "the service refused it (HTTP 502: 502 Bad Gateway)"},
        {tried(0, "404"), "the service refused it (HTTP 404)"},
        {tried(0, "413", QByteArray(200, 'x')),
         "the service refused it (HTTP 413: "
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxxxxxxx...)"},
        {tried(6, "000", {}, "curl: (6) Could not resolve host: shows.example"),
         "the service could not be reached (Could not resolve host: shows.example)"},
        {tried(7, "000"), "the service could not be reached"},
        {tried(28, "000", {}, "curl: (28) Operation timed out"),
         "it timed out (Operation timed out)"},
        {tried(35, "000"), "no secure connection to the service could be made"},
        {tried(52, "000"), "the service closed the connection without replying"},
        {tried(56, "000"), "the connection broke off during the upload"},
        {tried(60, "000", {}, "curl: (60) SSL certificate problem: self-signed certificate"),
         "the service's certificate could not be verified (SSL certificate problem: self-signed "
         "certificate)"},
        {tried(0, "000"), "the service sent no usable reply (HTTP 000)"},
        {tried(3, "000", {}, "curl: (3) URL using bad/illegal format"),
         "curl failed with exit value 3 (URL using bad/illegal format)"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FailureWords::whatHappened(row.result), QString::fromUtf8(row.words));
    EXPECT_EQ(FailureWords::retryingAt(QDateTime(QDate(2026, 12, 6), QTime(21, 5, 7)), 1, 3),
              u"trying again at 21:05:07 (1 of 3)"_s);
    EXPECT_EQ(FailureWords::noRetry(false, 3, false), u"no retry"_s);
    EXPECT_EQ(FailureWords::noRetry(true, 0, false), u"no retry"_s);
    EXPECT_EQ(FailureWords::noRetry(true, 3, false), u"no retry left after 3"_s);
    EXPECT_EQ(FailureWords::noRetry(true, 3, true), u"no retry, the program is closing"_s);
}

TEST(CurlProgress, OnlyWhatCurlCannotHaveReadOrSentRulesOutAWholeBody)
{
    // The meter's last drawing of a 40 MiB body: shares, sizes, speeds and times.
    const auto meter = [](const char *line) { return QByteArray("\r% Total\r") + line; };
    const QByteArray unknown = meter("0 0 0 0 0 0 0 0 --:--:-- --:--:-- --:--:-- 0");
    const QByteArray half = meter("50 40.0M 0 0 50 20.0M 0 10.0M 0:00:04 0:00:02 0:00:02 5120k");
    const QByteArray nearly = meter("99 40.0M 0 0 99 39.0M 0 10.0M 0:00:04 0:00:03 0:00:01 1024k");
    const QByteArray whole = meter("100 40.0M 0 0 100 40.0M 0 10.0M 0:00:04 0:00:04 --:--:-- 10M");
    constexpr qint64 MiB = 1024 * 1024;
    // What curl wrote and had read, and whether it may have sent it all.
    const std::tuple<QByteArray, std::optional<qint64>, bool> rows[] = {
        {{}, std::nullopt, true},      // neither meter nor count
        {unknown, std::nullopt, true}, // a meter that knows no size yet
        {half, std::nullopt, false},   // half still to go
        {nearly, std::nullopt, true},  // what is left may have gone since the meter was drawn
        {whole, std::nullopt, true},   //
        {unknown, 5 * MiB, false},     // a stop right at the start: most of it never read
        {whole, 38 * MiB, false},      // the count decides where it is known
        {half, 39 * MiB + 1, true},    // read all but what it may read before it stops
        {{}, 41 * MiB, true},          //
        {meter("50 40.0Q 0 0 50 20.0M 0 10.0M 0:00:04 0:00:02 0:00:02 5120k"), std::nullopt,
         true}, // a size it cannot read
    };
    for (const auto &[errorOutput, bytesRead, mayBeSent] : rows)
        EXPECT_EQ(wholeBodyMayBeSent(errorOutput, bytesRead, 40 * MiB), mayBeSent)
            << errorOutput.constData() << ' ' << bytesRead.value_or(-1);
    EXPECT_EQ(bytesSentByMeter(half), 20 * MiB);
    EXPECT_EQ(bytesSentByMeter({}), std::nullopt);
}

TEST_F(UploadTest, TakenWhenOnlyTheReplyCouldNotBeWritten)
{
    QDir().mkpath(replyFile());
    UploadShow(app.ctx, 1);
    EXPECT_EQ(receiver.requests().size(), 1);
    EXPECT_EQ(app.view.status, u"Finished Upload: 14:03:27"_s);
    const QStringList lines = app.auditTexts();
    EXPECT_TRUE(lines.contains(u"Shell32Bit| Command exit value: 23"_s));
    EXPECT_EQ(lines
                  .filter(QStringLiteral(
                      "UploadShow| WARNING: the service took the upload but its reply could not be "
                      "written: 'curl: (23)"))
                  .size(),
              1);
}

TEST_F(UploadTest, OnlyWhatTheServiceCannotHaveTakenIsTriedAgain)
{
    SKIP_ON_WINDOWS("curl's stand-in is a shell script");
    app.ctx.Options.retryCount = 1;
    app.ctx.Options.retryDelaySeconds = 0;
    const struct
    {
        int exitValue;
        const char *status;
        bool retried;
    } cases[] = {{5, "000", true},  {6, "000", true},   {7, "000", true},   {35, "000", true},
                 {0, "429", true},  {0, "503", true},   {52, "000", false}, {28, "000", false},
                 {0, "500", false}, {22, "404", false}, {56, "200", false}};
    for (const auto &c : cases) {
        const QString runs = app.home() + u"/runs"_s;
        QFile::remove(runs);
        fakeCurl(QByteArray("echo run >> '") + runs.toUtf8() + "'; printf " + c.status + "; exit " +
                 QByteArray::number(c.exitValue) + '\n');
        app.ctx.Audit.reset();
        UploadShow(app.ctx, 1);
        QFile::remove(app.auditFilePath(TestApp::sunday().date()));
        EXPECT_EQ(fileBytes(runs).count("run"), 1 + c.retried) << c.exitValue << ' ' << c.status;
        EXPECT_TRUE(app.view.status.startsWith(u"Upload Failed:"_s)) << c.exitValue;
    }
    app.ctx.Options.retryCount = 2;
    app.view = RecordingView();
    const QString runs = app.home() + u"/runs2"_s;
    fakeCurl("echo run >> '" + runs.toUtf8() + "'; if [ $(wc -l < '" + runs.toUtf8() +
             "') -lt 2 ]; then printf 429; else printf 200; fi\n");
    UploadShow(app.ctx, 1);
    const QStringList lines = app.auditTexts();
    EXPECT_EQ(lines.filter(u"HTTP status:"_s),
              QStringList({u"UploadShow| HTTP status: 429"_s, u"UploadShow| HTTP status: 200"_s}));
    EXPECT_TRUE(lines.contains(u"UploadShow| Retry 1 of 2 in 0 seconds"_s));
    EXPECT_EQ(app.view.status, u"Finished Upload: 14:03:27"_s);
    EXPECT_EQ(app.view.statusHistory.filter(u"retry: "_s),
              QStringList({QStringLiteral("retry: show 1 'Breakfast \"06th December 2026\"; <x "
                                          "@y\nz': the service refused it (HTTP 429); trying "
                                          "again at 14:03:27 (1 of 2)"),
                           QStringLiteral("retry: show 1 'Breakfast \"06th December 2026\"; <x "
                                          "@y\nz': taken on retry 1 of 2")}));
}

TEST_F(UploadTest, CurlThatCannotStartOrIsKilled)
{
#ifndef Q_OS_WIN // a killed curl's exit value is a POSIX signal's
    fakeCurl("kill -9 $$\n");
    UploadShow(app.ctx, 1);
    EXPECT_TRUE(app.auditTexts().contains(u"Shell32Bit| Command exit value: 137"_s));

    // One that ignores the request to stop is given five seconds, then killed; it would
    // otherwise end by itself after twelve.
    const QString marks = app.home() + u"/marks"_s;
    fakeCurl("trap \"echo asked >> '" + marks.toUtf8() +
             "'\" TERM\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12; do sleep 1; echo alive >> '" +
             marks.toUtf8() + "'; done\n");
    const CommandOutcome stopped = Shell32Bit(
        app.ctx, {app.ctx.WorkingDirectory + CurlProgram::fileName(), {}, {}, u"stubborn"_s}, 100);
    EXPECT_TRUE(stopped.timedOut);
    EXPECT_EQ(stopped.exitValue, 137);
    const QByteArray marked = fileBytes(marks);
    EXPECT_GE(marked.mid(marked.indexOf("asked")).count("alive"), 3) << marked.constData();
    app.ctx.Audit.reset();
#endif

    QFile::remove(app.ctx.WorkingDirectory + CurlProgram::fileName());
    QFile::remove(app.auditFilePath(TestApp::sunday().date()));
    app.environment.pathDirs.clear();
    UploadShow(app.ctx, 1);
    expectTexts(app.auditTexts(), {u"UploadShow| Started..."_s, u"UploadShow| WARNING: *"_s,
                                   u"UploadShow| Tunebarn Title: *"_s, u"UploadShow| Uploading: *"_s,
                                   u"UploadShow| Recording: *"_s, u"UploadShow| DosCommand: *"_s,
                                   u"Shell32Bit| Error: 2 - "_s + qt_error_string(2),
                                   u"UploadShow| Upload FAILED: curl could not be started"_s,
                                   u"UploadShow| Uploading: Finished Upload."_s});
    ASSERT_EQ(app.dialogs.messages().size(), 1);
    EXPECT_EQ(app.dialogs.messages()[0].text, u"2 - "_s + qt_error_string(2));
    EXPECT_EQ(app.dialogs.messages()[0].title, u"Tunebarn Uploader"_s);
    EXPECT_EQ(app.dialogs.messages()[0].icon, Dialogs::Icon::None);
}

TEST_F(UploadTest, CurlCheckLooksBesideTheProgramThenOnThePath)
{
    const QString beside = app.ctx.WorkingDirectory + CurlProgram::fileName();
    fakeCurl("exit 0\n");
    EXPECT_EQ(CurlCheck(app.ctx), beside);
    QFile::remove(beside);
    QStringList lines{u"CurlCheck| File exists: '"_s + beside + u'\''};
    if (curl != beside) {
        EXPECT_EQ(CurlCheck(app.ctx), curl);
        lines.append(u"CurlCheck| File exists: '"_s + curl + u'\'');
    }
    app.environment.pathDirs.clear();
    EXPECT_EQ(CurlCheck(app.ctx), QString());
    EXPECT_EQ(app.heldTexts(), lines << u"CurlCheck| File doesnt exist. '"_s + beside + u'\'');
    ASSERT_EQ(app.dialogs.messages().size(), 1);
    EXPECT_EQ(app.dialogs.messages()[0].text, u"File doesnt exist:\r'"_s + beside + u'\'');
    EXPECT_EQ(app.dialogs.messages()[0].title, u"Curl.exe is Missing."_s);
    EXPECT_EQ(app.dialogs.messages()[0].icon, Dialogs::Icon::Critical);
}

TEST_F(UploadTest, AnUploadInsideAnotherHasItsOwnReplyFile)
{
    receiver.answer("Manual", {{500, "outer reply", 1500}});
    receiver.answerOthers({200, "inner reply"});
    QString innerCommand;
    QTimer::singleShot(300, [&] {
        UploadShow(app.ctx, 1);
        innerCommand = app.ctx.DosCommand;
    });
    EXPECT_EQ(uploadManually(app.ctx, recording, u"Manual"_s, QString()), UploadEnd::Failed);
    EXPECT_TRUE(innerCommand.contains(app.auditFolder() + u"upload-2.txt"_s));
    EXPECT_FALSE(QFile::exists(app.auditFolder() + u"upload-2.txt"_s));
    EXPECT_EQ(fileBytes(replyFile()), "outer reply");
    WriteLog(app.ctx);
    EXPECT_TRUE(app.auditTexts().contains(QStringLiteral(
        "Manupmnu_Click| Upload FAILED: exit value 0, HTTP status 500, reply: 'outer reply'")));
    EXPECT_EQ(app.ctx.uploadsInProgress, 0);
}

TEST_F(UploadTest, ManualUploadAsksThreeQuestionsAndSendsWhatWasTypedInAnyScript)
{
    // Cancelled file dialog, an empty title (cancelled, or typed and deleted): nothing happens.
    app.dialogs.fileAnswers = {QString(), recording, recording};
    app.dialogs.textAnswers = {QString(), u""_s};
    for (int i = 0; i < 3; ++i)
        manupmnu_Click(app.ctx);
    EXPECT_EQ(app.dialogs.shown.size(), 5);
    EXPECT_TRUE(app.heldTexts().isEmpty());
    EXPECT_EQ(app.view.status, u"Idle"_s);

    // Beyond any 8-bit code page: curl.exe on Windows must get the command line as UTF-16.
    const QString title = u"Live %date% Café Größe – 日本 ♪"_s;
    const QString unicodeRecording = app.writeFile(u"shows/日本 Café.mp3"_s, Recording);
    app.dialogs.shown.clear();
    app.view.disabled = true;
    app.dialogs.fileAnswers = {unicodeRecording};
    app.dialogs.textAnswers = {title, u"♪ Größe"_s};
    app.ctx.Options.insecureTls = true;
    manupmnu_Click(app.ctx);
    EXPECT_TRUE(app.view.command.contains(u" -k -X POST "_s));
    ASSERT_EQ(app.dialogs.shown.size(), 3);
    EXPECT_EQ(app.dialogs.shown[0].text, u"*.mp3 *.MP3"_s);
    EXPECT_EQ(app.dialogs.shown[0].title, u"*.mp3"_s);
    EXPECT_EQ(app.dialogs.shown[1].text,
              u"Enter a title for the upload.\reg. At Your Request - 20th July 2017"_s);
    EXPECT_EQ(app.dialogs.shown[1].title, u"Title"_s);
    EXPECT_EQ(app.dialogs.shown[2].text,
              u"Enter a description for the upload.\reg. Your requests and dedications."_s);
    EXPECT_EQ(app.dialogs.shown[2].title, u"Description"_s);
    ASSERT_EQ(receiver.requests().size(), 1);
    const Receiver::Request request = receiver.requests().constFirst();
    EXPECT_EQ(request.names(), QByteArrayList({"description", "mp3", "name"}));
    EXPECT_EQ(request.part("name"), title.toUtf8());
    EXPECT_EQ(request.part("description"), u"♪ Größe"_s.toUtf8());
    EXPECT_EQ(request.part("mp3"), Recording);
    EXPECT_EQ(request.parts[1].filename, u"日本 Café.mp3"_s.toUtf8());
    expectTexts(
        app.heldTexts(),
        {u"Manupmnu_Click| Manually Uploading: '"_s + unicodeRecording + u" Date Created: *"_s,
         u"Shell32Bit| Command: *"_s, u"Shell32Bit| Command exit value: 0"_s,
         u"Manupmnu_Click| HTTP status: 200"_s,
         u"Manupmnu_Click| Manually Uploading: Finished Upload."_s});
    EXPECT_EQ(app.view.title, title);
    EXPECT_EQ(app.view.statusHistory,
              QStringList({u"Uploading..."_s, u"Finished Upload: 14:03:27"_s}));
#ifdef Q_OS_WIN // the audit stays single-byte text in the ANSI code page
    WriteLog(app.ctx);
    EXPECT_TRUE(fileBytes(app.auditFilePath(TestApp::sunday().date())).contains("?? Caf\xE9.mp3"));
#endif
}

TEST(FileChecks, ExistsOnlyForAFileAndTheTimeStampSaysWhatItCan)
{
    TestApp app;
    const QString file = app.writeFile(u"f.mp3"_s, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(app.home()));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_TRUE(FileTimeStamp(file).contains(
        QRegularExpression(u"^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s)));
    EXPECT_EQ(FileTimeStamp(app.home() + u"/none.mp3"_s), u"Not Available"_s);
    EXPECT_EQ(FileTimeStamp(app.home() + u"/no/folder.mp3"_s), QString());
    // As the time stamp shows a creation at midnight: the date alone.
    EXPECT_EQ(LocaleFormat::generalDate(QDateTime(TestApp::sunday().date(), QTime(0, 0))),
              u"06/12/2026"_s);
}

} // namespace
