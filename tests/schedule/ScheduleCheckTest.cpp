#include "schedule/ScheduleCheck.h"
#include "app/cli/CheckCommand.h"
#include "config/ConfigReader.h"
#include "config/RefreshConfig.h"
#include "schedule/ConfigWarnings.h"
#include "schedule/Preflight.h"
#include "upload/RecordingReady.h"
#include "core/ScheduleMemory.h"
#include "core/ShowTableRecord.h"
#include "platform/IniFile.h"
#include "platform/LocaleFormat.h"
#include "support/RecordingMaker.h"
#include "support/TestApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Friday 11 December 2026, in the last minute of the day.
const QDateTime FridayLate(QDate(2026, 12, 11), QTime(23, 59, 30));

class ScheduleCheckTest : public ::testing::Test
{
protected:
    QByteArray show(int number, const char *day, const char *time,
                    const QString &recording = {}) const
    {
        return QStringLiteral(
                   "[Show%1]\nFilename=%2\nTitle=Show %1 %date%\nUploadDay=%3\nUploadTime=%4\n")
            .arg(number)
            .arg(recording.isEmpty() ? m_recording : recording, QLatin1String(day),
                 QLatin1String(time))
            .toUtf8();
    }
    ScheduleReport check(const QByteArray &ini, const ScheduleMemory &handled = {}) const
    {
        return ScheduleCheck::analyse(IniFile::parse(ini), u"/cfg/tunebarn.ini"_s, FridayLate,
                                      handled, m_app.environment);
    }
    static QStringList problems(const ScheduleReport &report)
    {
        QStringList texts;
        for (const CheckProblem &problem : report.problems)
            texts.append(problem.text);
        return texts;
    }
    static QString next(const ScheduleReport &report, int number)
    {
        for (const ShowCheck &show : report.shows) {
            if (show.number == number)
                return show.nextUpload.isValid()
                           ? LocaleFormat::shortDayName(show.nextUpload.date()) + u' ' +
                                 show.nextUpload.toString(u"dd/MM/yyyy HH:mm"_s)
                           : show.nextUploadNote;
        }
        return u"not listed"_s;
    }

    TestApp m_app;
    QString m_recording = m_app.writeFile(u"shows/rec.mp3"_s, "ID3");
};

TEST_F(ScheduleCheckTest, EachShowsNextUploadAndEverythingThatKeepsAShowHome)
{
    const QByteArray url = "[General]\nUploadURL=https://studio:pa55@shows.example/"
                           "upload?token=s3cret&key=a%2Bb%26c=d&verbose\n";
    const ScheduleReport report =
        check(url + show(1, "Thu", "21:00") + show(2, "thu", "21:00") + show(3, "Sat", "00:00") +
              show(4, "Fri", "23:58") + show(5, "11/12/2026", "23:59") +
              show(6, "17/12/2026", "21:00") + show(7, "24/12/2026", "21:30") +
              show(8, "10/12/2026", "21:00") + show(9, "Thursday", "21:00") +
              show(10, "Thu", "9:00") + show(11, "Mon", "10:00", u"/stations/gone.mp3"_s) +
              show(12, "Tue", "10:00") + "Picture=/stations/gone.jpg\n" +
              show(13, "21/06/2027", "08:30") + show(14, "24/12/2026", "21:30") +
              show(15, "Thu", "21:30") + "[Show16]\nDescription=only this\n[Show17]\nTitle=\n" +
              show(18, "THU", "21:00") + show(19, "Sat", "24:00"));
    const QStringList expectedNext =
        u"Thu 17/12/2026 21:00|never|Sat 12/12/2026 00:00|Fri 18/12/2026 23:58|Fri 11/12/2026 "
        u"23:59|never|Thu 24/12/2026 21:30|past|never|never|Mon 14/12/2026 10:00|Tue 15/12/2026 "
        u"10:00|Mon 21/06/2027 08:30|never|Thu 17/12/2026 21:30|never|not listed|never|never"_s
            .split(u'|');
    for (int number = 1; number <= 19; ++number)
        EXPECT_EQ(next(report, number), expectedNext[number - 1]) << "show " << number;
    EXPECT_EQ(problems(report),
              QStringList({QStringLiteral("show 2 is due at the same minute as show 1 and will not "
                                          "go out on any THU at 21:00"),
                           QStringLiteral("show 6 is due at the same minute as show 1 and will not "
                                          "go out on 17/12/2026 at 21:00"),
                           u"show 8: date 10/12/2026 at 21:00 is already past"_s,
                           QStringLiteral("show 9: day 'Thursday' is neither an abbreviated day "
                                          "name (Mon to Sun) nor a date dd/MM/yyyy"),
                           u"show 10: time '9:00' is not HH:mm on the 24-hour clock"_s,
                           u"show 11: recording '/stations/gone.mp3' does not exist"_s,
                           u"show 12: picture '/stations/gone.jpg' does not exist"_s,
                           QStringLiteral("show 14 is due at the same minute as show 7 and will "
                                          "not go out on 24/12/2026 at 21:30"),
                           QStringLiteral("show 15 is due at the same minute as show 7 and will "
                                          "not go out on 24/12/2026 at 21:30"),
                           QStringLiteral("show 15 is due at the same minute as show 14 and will "
                                          "not go out on 24/12/2026 at 21:30"),
                           u"show 16: time '' is not HH:mm on the 24-hour clock"_s,
                           QStringLiteral("show 16: day '' is neither an abbreviated day name (Mon "
                                          "to Sun) nor a date dd/MM/yyyy"),
                           u"show 16: recording '' does not exist"_s,
                           // The first show to take the minute keeps it; the third loses once.
                           QStringLiteral("show 18 is due at the same minute as show 1 and will "
                                          "not go out on any THU at 21:00"),
                           u"show 19: time '24:00' is not HH:mm on the 24-hour clock"_s}));
    // A weekly show due in the current minute still goes out in it.
    EXPECT_EQ(next(check(url + show(1, "Fri", "23:59")), 1), u"Fri 11/12/2026 23:59"_s);
    EXPECT_EQ(report.problems[0].show, 2);
    EXPECT_EQ(report.uploadUrl, u"https://studio:****@shows.example/upload?token=****&key=****&verbose"_s);
    // One that is no address at all is shown as written, to be mended.
    EXPECT_EQ(check("[General]\nUploadURL=http://[::1/up\n").uploadUrl, u"http://[::1/up"_s);
    EXPECT_EQ(report.shows[0].title, u"Show 1 17th December 2026"_s);
    EXPECT_TRUE(report.shows[0].recordingExists);
}

TEST_F(ScheduleCheckTest, AMinuteAlreadyHandledIsNeverTheNextUpload)
{
    const QByteArray ini =
        show(1, "Fri", "23:59") + show(2, "12/12/2026", "00:00") + show(3, "Sat", "00:01");
    const struct
    {
        QList<QTime> handled; // on Friday 11 or, after midnight, Saturday 12 December
        QStringList next;
        int first;
    } rows[] = {
        {{}, {u"Fri 11/12/2026 23:59"_s, u"Sat 12/12/2026 00:00"_s, u"Sat 12/12/2026 00:01"_s}, 1},
        {{QTime(23, 59)},
         {u"Fri 18/12/2026 23:59"_s, u"Sat 12/12/2026 00:00"_s, u"Sat 12/12/2026 00:01"_s},
         2},
        // A clock set back after midnight had handled the dated show's one minute already.
        {{QTime(23, 59), QTime(0, 0)},
         {u"Fri 18/12/2026 23:59"_s, u"past"_s, u"Sat 12/12/2026 00:01"_s},
         3},
    };
    for (const auto &row : rows) {
        ScheduleMemory handled;
        for (const QTime &minute : row.handled)
            handled.markHandled(ScheduleMemory::wallMinute(
                QDateTime(minute.hour() == 0 ? QDate(2026, 12, 12) : FridayLate.date(), minute)));
        const ScheduleReport report = check(ini, handled);
        for (int number = 1; number <= 3; ++number)
            EXPECT_EQ(next(report, number), row.next[number - 1]) << "show " << number;
        const ScheduleCheck::NextUpload first = ScheduleCheck::firstNextUpload(
            ConfigReader::showTable(IniFile::parse(ini)), FridayLate, handled);
        EXPECT_EQ(first.show, row.first);
    }
}

TEST_F(ScheduleCheckTest, WhatTheProgramIgnoresOrRefusesIsNamed)
{
    const ScheduleReport report = check("[General]\n"                 // 1
                                        "UploadURL=-K/etc/evil.cfg\n" // 2
                                        "[Show0]\n"                   // 3
                                        "[show1]\n"                   // 4
                                        "Tilte=Late Show\n"           // 5
                                        "UploadTime=21:00\n"          // 6
                                        "UPLOADTIME=22:00\n"          // 7
                                        "[Show007]\n"                 // 8
                                        "[Show101]\n"                 // 9
                                        "[General]\n"                 // 10
                                        "[Show100]\n");               // 11
    EXPECT_EQ(problems(report).mid(0, 1),
              QStringList{QStringLiteral("[General] UploadURL is refused: it starts with '-', "
                                         "which curl would take for an option")});
    EXPECT_EQ(
        problems(report).mid(problems(report).size() - 6),
        QStringList({u"line 3: section [Show0] is ignored (shows are [Show1] to [Show100])"_s,
                     u"line 5: key 'Tilte' in [show1] is ignored"_s,
                     u"line 7: key 'UPLOADTIME' in [show1] appears again and is ignored"_s,
                     QStringLiteral(
                         "line 8: section [Show007] is ignored (shows are [Show1] to [Show100])"),
                     QStringLiteral(
                         "line 9: section [Show101] is ignored (shows are [Show1] to [Show100])"),
                     u"line 10: section [General] appears again and is ignored"_s}));
    EXPECT_EQ(report.problems.last().show, 0);
    EXPECT_EQ(problems(check("[Show1]\nUploadDay=Sun\nUploadTime=09:00\nFilename=" +
                             m_recording.toUtf8() + '\n')),
              QStringList{u"[General] UploadURL is empty: every upload will fail"_s});
}

// Each show's rate at its next upload, and a time limit its recording cannot keep at that rate.
TEST(CheckCommand, TellsEachShowsRateAndHowLongItsRecordingTakes)
{
    TestApp app(FridayLate);
    const QByteArray recording = app.writeFile(u"shows/a.mp3"_s, QByteArray(1 << 20, 'x')).toUtf8();
    const QByteArray shows[] = {"UploadTime=09:00\nMaxUploadRate=fast\n",
                                "UploadTime=09:01\nMaxUploadRate=8k\n", "UploadTime=21:00\n"};
    QByteArray config = "[General]\nUploadURL=https://h.example/up\nUploadTimeoutMinutes=1\n"
                        "MaxUploadRate=08:00,1M 20:00,off\n";
    for (int show = 1; show <= 3; ++show)
        config += "[Show" + QByteArray::number(show) + "]\nFilename=" + recording +
                  "\nUploadDay=Sat\n" + shows[show - 1];
    app.writeConfig(config);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    EXPECT_EQ(runCheck(app.platform, false, outStream, errStream), 1);
    EXPECT_TRUE(out.contains(u"\nUpload rate:    08:00 1 MiB/s, 20:00 no limit\n"_s))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"\n\nShow  Upload rate  Expected duration\n"
                             "   1  1 MiB/s      0 min 01 s\n"
                             "   2  8 KiB/s      2 min 08 s\n\n"_s))
        << out.toStdString();
    EXPECT_TRUE(out.contains(
        u"  show 1: MaxUploadRate 'fast' is not understood ('fast' is not a rate such as 512k, 2M "
        "or off): its uploads take [General] MaxUploadRate\n"
        "  show 2: at 8 KiB/s its recording of 1048576 bytes takes about 2 min 08 s, longer than "
        "UploadTimeoutMinutes=1 allows, so the upload will be stopped\n"_s))
        << out.toStdString();
}

TEST_F(ScheduleCheckTest, GeneralValuesThatWouldFailOnTheDayAreNamed)
{
    const QString runs = QCoreApplication::applicationFilePath();
    const QString folder = m_app.home();
    const QString plain = m_app.writeFile(u"tools/page.txt"_s, "not a program");
    const auto notRun = [](const QString &command) {
        return u"[General] FailureCommand '"_s + command +
               u"' is not an executable file and will not run: it is started directly, never "
               "through a shell, so it must name a program by its full path or one on PATH"_s;
    };
    const QString url = u"UploadURL=https://h.example/up\n"_s;
    const auto bad = [](const QString &value, int minimum, int maximum, int used) {
        return u"[General] %1 is not a whole number from %2 to %3: %4 is used instead"_s.arg(value)
            .arg(minimum)
            .arg(maximum)
            .arg(used);
    };
    const struct
    {
        QString general;
        QStringList problems;
        bool insecure = false;
    } rows[] = {
        {url + u"FailureCommand="_s + runs, {}},
        {url + u"FailureCommand=mail -s down ops@example.org"_s,
         {notRun(u"mail -s down ops@example.org"_s)}},
        {url + u"FailureCommand=tools/page.sh"_s, {notRun(u"tools/page.sh"_s)}},
        {url + u"FailureCommand="_s + folder, {notRun(folder)}},
        {url + u"FailureCommand="_s + plain, {notRun(plain)}},
        {u"UploadURL=https://h.example/"_s + QString(300, u'a'),
         {u"[General] UploadURL is cut: only its first 254 characters are read, 64 more are "
          "lost, so uploads go to another address"_s}},
        {url + u"InsecureTLS=1"_s, {}, true},
        {url + u"InsecureTLS=yes"_s, {bad(u"InsecureTLS=yes"_s, 0, 1, 0)}},
        {url + u"RetryCount=2 ; two tries"_s, {bad(u"RetryCount=2 ; two tries"_s, 0, 100, 0)}},
        {url + u"RetryCount=1000000000"_s, {bad(u"RetryCount=1000000000"_s, 0, 100, 100)}},
        {url + u"RetryDelaySeconds=0"_s, {bad(u"RetryDelaySeconds=0"_s, 10, 86400, 10)}},
        {url + u"RetryDelaySeconds=10\nCatchUpMinutes=1440\nPreflightMinutes="_s, {}},
        {url + u"StopGraceSeconds=999"_s, {bad(u"StopGraceSeconds=999"_s, 0, 60, 60)}},
        {url + u"StopGraceSeconds=abc"_s, {bad(u"StopGraceSeconds=abc"_s, 0, 60, 20)}},
        {url + u"CatchUpMinutes=-5"_s, {bad(u"CatchUpMinutes=-5"_s, 0, 1440, 0)}},
        {url + u"RecordingWaitMinutes=1441"_s,
         {bad(u"RecordingWaitMinutes=1441"_s, 0, 1440, 1440)}},
        {url + u"RecordingWaitMinutes=x\nShortRecordingPercent=0"_s,
         {bad(u"RecordingWaitMinutes=x"_s, 0, 1440, 15),
          u"[General] ShortRecordingPercent '0' is not a whole number from 1 to 100; 80 is used"_s}},
        {url + u"SkipStaleRecordings=yes"_s, {bad(u"SkipStaleRecordings=yes"_s, 0, 1, 0)}},
        {url + u"CACertificates="_s + plain, {}},
        {url + u"CACertificates="_s + folder,
         {u"[General] CACertificates '"_s + folder +
          u"' is not a file: no upload over https can go out"_s}},
        {url + u"SilenceThresholdDb=-60\nMaxSilenceSeconds=30\nSkipSilentRecordings=1"_s, {}},
        {url + u"MaxSilenceSeconds=0\nSilenceThresholdDb=6 dB\n[Show0]\nExpectedMinutes=0\n"
               "[Show2]\nExpectedMinutes=2h"_s,
         {u"[General] SilenceThresholdDb '6 dB' is not a whole number from -120 to 0; -50 is used"_s,
          u"[General] MaxSilenceSeconds '0' is not a whole number from 1 to 86400; 120 is used"_s,
          u"[Show2] ExpectedMinutes '2h' is not a whole number from 1 to 10080; the show's last "
          u"uploads are used"_s,
          u"line 5: section [Show0] is ignored (shows are [Show1] to [Show100])"_s}},
        {url + u"MaxUploadRate=Mon-08:00,512k 23:00,off\nUploadPriority=Normal"_s, {}},
        {url + u"MaxUploadRate=08:00 512k\nUploadPriority=high"_s,
         {u"[General] MaxUploadRate '08:00 512k' is not understood ('08:00' is not a time and a "
          "rate such as 08:00,512k): uploads go without a limit"_s,
          u"[General] UploadPriority 'high' is neither 'low' nor 'normal': curl runs at low "
          "priority"_s}},
        {url + u"PingURL=HTTPS://hc-ping.com/id"_s, {}},
        {url + u"AlivePingURL=http://mon.example/id"_s,
         {u"[General] AlivePingURL 'http://mon.example/****' is not https: anyone on the way can "
          "read the address and ping in the station's name"_s}},
        {url + u"AlivePingMinutes=1440"_s, {}},
        {url + u"AlivePingMinutes=0"_s, {bad(u"AlivePingMinutes=0"_s, 1, 1440, 1)}},
        {url + u"MetricsFile="_s + folder + u"/none/tunebarn.prom"_s,
         {u"[General] MetricsFile '"_s + folder +
          u"/none/tunebarn.prom': its folder does not exist, so no figures are written"_s}},
    };
    for (const auto &row : rows) {
        const ScheduleReport report = check("[General]\n" + row.general.toUtf8() + '\n');
        EXPECT_EQ(problems(report), row.problems) << row.general.toStdString();
        for (const auto &problem : report.problems)
            EXPECT_EQ(problem.show, 0) << problem.text.toStdString();
        EXPECT_EQ(report.insecureTls, row.insecure) << row.general.toStdString();
    }
}

TEST(CheckCommand, PrintsATableOrJsonAndSaysByItsStatusWhetherAllIsWell)
{
    SKIP_ON_WINDOWS("the recording is made with sox and lame, which are Linux programs");
    TestApp app(FridayLate);
    const QString recording =
        app.writeFile(u"shows/a.mp3"_s, RecordingMaker::mp3({u"1 sine 440"_s}));
    const auto run = [&](bool json, QString *out, QString *err) {
        QTextStream outStream(out);
        QTextStream errStream(err);
        return runCheck(app.platform, json, outStream, errStream);
    };
    QString out;
    QString err;
    EXPECT_EQ(run(false, &out, &err), 2);
    EXPECT_EQ(err, u"tunebarn-uploader: the configuration file does not exist: "_s +
                       app.auditFolder() + u"tunebarn.ini\n"_s);

    app.writeConfig(
        "[General]\nUploadURL=https://h.example/up?token=abc\nInsecureTLS=1\n"
        "[Show1]\nFilename=" +
        recording.toUtf8() +
        "\nTitle=Late %dd%\nUploadDay=Sat\nUploadTime=09:00\nPingURL=https://hc-ping.com/"
        "s3cr3t\n");
    out.clear();
    EXPECT_EQ(run(false, &out, &err), 0);
    EXPECT_EQ(out, u"Configuration:  "_s + app.auditFolder() +
                       QStringLiteral(
                           "tunebarn.ini\nUpload address: https://h.example/up?token=****\n"
                           "Encoding:       UTF-8\n"
                           "Warning:        [General] InsecureTLS=1: the service's certificate "
                           "is not checked, so anyone on the way can read the upload address and "
                           "its token\n\n"
                           "Show  Day  Time   Next upload           Recording  Picture  Title\n"
                           "   1  Sat  09:00  Sat 12/12/2026 09:00  0:01       -        Late 12\n\n"
                           "Ping addresses:\n  show 1: https://hc-ping.com/****\n\n"
                           "No problems found.\n"));
    // The start-up warnings name it too.
    configmnu_Click(app.ctx);
    reportConfigWarnings(app.ctx);
    EXPECT_TRUE(app.heldTexts().contains(u"Configmnu_Click| WARNING: "_s +
                                         ScheduleCheck::insecureTlsText()));

    // The minute the scheduler has just handled is not next, whatever the clock says.
    app.writeFile(app.auditFolder() + u"schedule.state"_s,
                  "Tunebarn Uploader schedule state 1\n"
                  "handled 2026-12-11T23:59 2026-12-11T23:59\n");
    app.writeConfig("[Show1]\nUploadDay=Fri\nUploadTime=23:59\nFilename=" + recording.toUtf8() +
                    '\n');
    out.clear();
    EXPECT_EQ(run(true, &out, &err), 1);
    const QJsonObject json = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(json.keys(), QStringList({"alivePingUrl", "configFile", "encoding", "insecureTls",
                                        "problems", "shows", "uploadRate", "uploadUrl"}));
    EXPECT_EQ(json[u"shows"_s][0].toObject().keys(),
              QStringList({"expectedSeconds", "nextUpload", "number", "picture", "pictureExists",
                           "pingUrl", "recording", "recordingExists", "recordingNote", "title",
                           "uploadDay", "uploadRate", "uploadTime"}));
    EXPECT_EQ(json[u"shows"_s][0][u"nextUpload"_s].toString(), u"2026-12-18T23:59"_s);
    EXPECT_EQ(json[u"shows"_s][0][u"recordingNote"_s].toString(), u"0:01"_s);
    EXPECT_TRUE(json[u"problems"_s][0][u"show"_s].isNull());

#ifndef Q_OS_WIN // no named pipes in Windows' folders
    QFile::remove(app.auditFolder() + u"tunebarn.ini"_s);
    ::mkfifo(QFile::encodeName(app.auditFolder() + u"tunebarn.ini"_s).constData(), 0600);
    err.clear();
    EXPECT_EQ(run(false, &out, &err), 2);
    EXPECT_EQ(err, u"tunebarn-uploader: cannot read "_s + app.auditFolder() +
                       u"tunebarn.ini: Not a regular file\n"_s);
#endif
}

} // namespace

namespace {

// Last week's recording and one still being written, by their times around the minute due.
TEST(RecordingRules, StaleBeforeThePreviousRunRecentWithinTheSettleTimeEitherWay)
{
    const QDateTime due(QDate(2026, 12, 7), QTime(21, 0));
    EXPECT_EQ(RecordingReady::previousOccurrence(due),
              QDateTime(QDate(2026, 11, 30), QTime(21, 0)));
    struct Case
    {
        qint64 secondsBeforeDue;
        bool stale;
        bool recent;
    };
    for (const Case &c :
         {Case{7 * 86400 + 1, true, false}, Case{7 * 86400, false, false}, Case{10, false, false},
          Case{9, false, true}, Case{-9, false, true}, Case{-10, false, false}}) {
        const QDateTime modified = due.addSecs(-c.secondsBeforeDue);
        EXPECT_EQ(RecordingReady::isStale(modified, RecordingReady::previousOccurrence(due)),
                  c.stale)
            << c.secondsBeforeDue;
        EXPECT_EQ(RecordingReady::isRecent(modified, due, 10), c.recent) << c.secondsBeforeDue;
    }
}

TEST(Preflight, NamesWhatWouldKeepAShowFromGoingOutRight)
{
    TestApp app;
    const QDateTime due = TestApp::sunday().addSecs(600);
    const QString good = app.writeFile(u"shows/good.mp3"_s, "ID3");
    const QString empty = app.writeFile(u"shows/empty.mp3"_s, {});
    const QString old = app.writeFile(u"shows/old.mp3"_s, "ID3");
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        oldFile.setFileTime(due.addDays(-7).addSecs(-1), QFileDevice::FileModificationTime));
    const QString url = u"https://shows.example/upload"_s;
    const QString gone = app.home() + u"/shows/gone.mp3"_s;
    struct Case
    {
        QString recording;
        QString picture;
        QString url;
        QStringList problems;
    };
    const QList<Case> cases = {
        {good, good, url, {}},
        {gone, {}, url, {u"recording '"_s + gone + u"' does not exist"_s}},
        {empty, {}, url, {u"recording '"_s + empty + u"' is empty (0 bytes)"_s}},
        {old,
         {},
         url,
         {u"recording '"_s + old + u"' was last modified "_s +
          LocaleFormat::generalDate(due.addDays(-7).addSecs(-1)) +
          u", before the show's previous run at "_s + LocaleFormat::generalDate(due.addDays(-7))}},
        {good,
         gone,
         {},
         {u"picture '"_s + gone + u"' does not exist"_s, u"the upload address is empty"_s}},
    };
    for (const Case &c : cases) {
        ShowTableRecord table;
        table.Filename[1] = c.recording;
        table.Picture[1] = c.picture;
        EXPECT_EQ(Preflight::problems(table, 1, c.url, due), c.problems)
            << c.recording.toStdString();
    }
}

} // namespace
