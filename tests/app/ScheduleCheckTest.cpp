#include "app/cli/ScheduleCheck.h"

#include "platform/IniFile.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Friday, one minute before the week's last midnight.
const QDateTime FridayLate(QDate(2026, 12, 11), QTime(23, 59, 20));
const QString ConfigFile = QStringLiteral("/stations/tunebarn.ini");

class ScheduleCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_recording = m_dir.filePath(QStringLiteral("show.mp3"));
        m_picture = m_dir.filePath(QStringLiteral("show.jpg"));
        for (const QString &path : {m_recording, m_picture}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // "REC" and "PIC" in `text` stand for a recording and a picture that exist.
    ScheduleReport check(QByteArray text, const QDateTime &now = FridayLate) const
    {
        text.replace("REC", m_recording.toUtf8()).replace("PIC", m_picture.toUtf8());
        return ScheduleCheck::analyse(IniFile::parse(text), ConfigFile, now);
    }

    // A [General] section with an address, then `shows`.
    ScheduleReport checkShows(const QByteArray &shows, const QDateTime &now = FridayLate) const
    {
        return check("[General]\r\nUploadURL=https://shows.example/upload\r\n" + shows, now);
    }

    QString m_recording;
    QString m_picture;

private:
    QTemporaryDir m_dir;
};

QByteArray show(int number, const QByteArray &day, const QByteArray &time)
{
    return "[Show" + QByteArray::number(number) + "]\r\nFilename=REC\r\nTitle=Show " +
           QByteArray::number(number) + "\r\nUploadDay=" + day + "\r\nUploadTime=" + time + "\r\n";
}

QStringList problemTexts(const ScheduleReport &report)
{
    QStringList texts;
    for (const CheckProblem &problem : report.problems)
        texts.append(problem.text);
    return texts;
}

const ShowCheck *findShow(const ScheduleReport &report, int number)
{
    for (const ShowCheck &row : report.shows) {
        if (row.number == number)
            return &row;
    }
    return nullptr;
}

QString nextUploadOf(const ScheduleReport &report, int number)
{
    const ShowCheck *row = findShow(report, number);
    if (!row)
        return QStringLiteral("(no row)");
    return row->nextUpload.isValid()
               ? row->nextUpload.toString(QStringLiteral("ddd dd/MM/yyyy HH:mm"))
               : row->nextUploadNote;
}

} // namespace

TEST_F(ScheduleCheckTest, CleanScheduleReportsEveryShowAndNoProblem)
{
    const ScheduleReport report =
        check("[General]\r\nUploadURL=https://shows.example/upload?token=s3cret\r\n"
              "[Show1]\r\nFilename=REC\r\nTitle=Late Show %date%\r\nDescription=Night music\r\n"
              "UploadDay=Thu\r\nUploadTime=21:00\r\nPicture=PIC\r\n"
              "[Show5]\r\nFilename=REC\r\nTitle=Breakfast %ddd% %dd%\r\nUploadDay=Sun\r\n"
              "UploadTime=09:00\r\n");

    EXPECT_EQ(problemTexts(report), QStringList());
    EXPECT_EQ(report.configFile, ConfigFile);
    EXPECT_EQ(report.uploadUrl, QStringLiteral("https://shows.example/upload?token=****"));
    ASSERT_EQ(report.shows.size(), 2);
    const ShowCheck &late = report.shows[0];
    EXPECT_EQ(late.number, 1);
    EXPECT_EQ(late.title, QStringLiteral("Late Show 17th December 2026"))
        << "the title is dated for its next upload, not for today";
    EXPECT_EQ(late.dayRule, QStringLiteral("Thu"));
    EXPECT_EQ(late.time, QStringLiteral("21:00"));
    EXPECT_EQ(late.recording, m_recording);
    EXPECT_TRUE(late.recordingExists);
    EXPECT_EQ(late.picture, m_picture);
    EXPECT_TRUE(late.pictureExists);
    EXPECT_EQ(report.shows[1].number, 5);
    EXPECT_EQ(report.shows[1].title, QStringLiteral("Breakfast Sun 13"));
    EXPECT_EQ(nextUploadOf(report, 5), QStringLiteral("Sun 13/12/2026 09:00"));
}

TEST_F(ScheduleCheckTest, AShowWithAnyEntryIsListedAndOneWithNoneIsNot)
{
    const ScheduleReport report = checkShows("[Show2]\r\nDescription=Only this\r\n"
                                             "[Show3]\r\nTitle=\r\nFilename=\r\n");

    ASSERT_EQ(report.shows.size(), 1);
    EXPECT_EQ(report.shows[0].number, 2);
    EXPECT_EQ(report.shows[0].nextUploadNote, QStringLiteral("never"));
}

TEST_F(ScheduleCheckTest, NextUploadComesWithinTheComingWeek)
{
    const ScheduleReport report =
        checkShows(show(1, "Thu", "21:00") + show(2, "Sat", "00:00") + show(3, "Fri", "23:58") +
                   show(4, "Fri", "23:59") + show(5, "fri", "00:00"));

    EXPECT_EQ(problemTexts(report), QStringList());
    EXPECT_EQ(nextUploadOf(report, 1), QStringLiteral("Thu 17/12/2026 21:00"))
        << "across the week's end";
    EXPECT_EQ(nextUploadOf(report, 2), QStringLiteral("Sat 12/12/2026 00:00"));
    EXPECT_EQ(nextUploadOf(report, 3), QStringLiteral("Fri 18/12/2026 23:58"))
        << "a minute gone by today waits a whole week";
    EXPECT_EQ(nextUploadOf(report, 4), QStringLiteral("Fri 11/12/2026 23:59"))
        << "the current minute is still to come";
    EXPECT_EQ(nextUploadOf(report, 5), QStringLiteral("Fri 18/12/2026 00:00"))
        << "the day rule matches whatever its case";
}

TEST_F(ScheduleCheckTest, NextUploadLaterTodayAndAtTheCurrentMinute)
{
    const QByteArray shows = show(1, "Thu", "21:00");
    const QDate thursday(2026, 12, 10);

    EXPECT_EQ(nextUploadOf(checkShows(shows, QDateTime(thursday, QTime(20, 0))), 1),
              QStringLiteral("Thu 10/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(checkShows(shows, QDateTime(thursday, QTime(21, 0, 59))), 1),
              QStringLiteral("Thu 10/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(checkShows(shows, QDateTime(thursday, QTime(21, 1))), 1),
              QStringLiteral("Thu 17/12/2026 21:00"));
}

TEST_F(ScheduleCheckTest, DatedShowGoesOutOnItsDateOrIsPast)
{
    const ScheduleReport report =
        checkShows(show(1, "24/12/2026", "21:00") + show(2, "21/06/2027", "08:30") +
                   show(3, "10/12/2026", "21:00") + show(4, "11/12/2026", "09:00") +
                   show(5, "11/12/2026", "23:59"));

    EXPECT_EQ(nextUploadOf(report, 1), QStringLiteral("Thu 24/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(report, 2), QStringLiteral("Mon 21/06/2027 08:30"))
        << "a date half a year ahead is still its date";
    EXPECT_EQ(nextUploadOf(report, 3), QStringLiteral("past"));
    EXPECT_EQ(nextUploadOf(report, 4), QStringLiteral("past")) << "today, but its minute is gone";
    EXPECT_EQ(nextUploadOf(report, 5), QStringLiteral("Fri 11/12/2026 23:59"));
    EXPECT_EQ(problemTexts(report),
              (QStringList{QStringLiteral("show 3: date 10/12/2026 at 21:00 is already past"),
                           QStringLiteral("show 4: date 11/12/2026 at 09:00 is already past")}));
}

TEST_F(ScheduleCheckTest, TimeThatIsNotTwoDigitHoursAndMinutesIsAProblem)
{
    for (const QByteArray &time :
         {QByteArray("9:00"), QByteArray("21.00"), QByteArray("24:00"), QByteArray("21:60"),
          QByteArray("21:00:00"), QByteArray("9pm"), QByteArray()}) {
        SCOPED_TRACE(time.constData());
        const ScheduleReport report = checkShows(show(7, "Thu", time));

        EXPECT_EQ(problemTexts(report),
                  QStringList{QStringLiteral("show 7: time '%1' is not HH:mm on the 24-hour clock")
                                  .arg(QString::fromUtf8(time))});
        EXPECT_EQ(nextUploadOf(report, 7), QStringLiteral("never"));
    }
    for (const QByteArray &time : {QByteArray("00:00"), QByteArray("09:05"), QByteArray("23:59")}) {
        SCOPED_TRACE(time.constData());
        EXPECT_EQ(problemTexts(checkShows(show(7, "Thu", time))), QStringList());
    }
}

TEST_F(ScheduleCheckTest, DayRuleThatIsNeitherDayNameNorDateIsAProblem)
{
    for (const QByteArray &day :
         {QByteArray("Thursday"), QByteArray("Thur"), QByteArray("Tue,Thu"), QByteArray("Th"),
          QByteArray("32/12/2026"), QByteArray("1/12/2026"), QByteArray("2026-12-17"),
          QByteArray("17.12.2026"), QByteArray()}) {
        SCOPED_TRACE(day.constData());
        const ScheduleReport report = checkShows(show(7, day, "21:00"));

        EXPECT_EQ(problemTexts(report),
                  QStringList{QStringLiteral("show 7: day '%1' is neither an abbreviated day name "
                                             "(Mon to Sun) nor a date dd/MM/yyyy")
                                  .arg(QString::fromUtf8(day))});
        EXPECT_EQ(nextUploadOf(report, 7), QStringLiteral("never"));
    }
    for (const QByteArray &day : {QByteArray("THU"), QByteArray("sun"), QByteArray("31/12/2026")}) {
        SCOPED_TRACE(day.constData());
        EXPECT_EQ(problemTexts(checkShows(show(7, day, "21:00"))), QStringList());
    }
}

TEST_F(ScheduleCheckTest, MissingRecordingOrPictureIsAProblemButNoPictureIsNot)
{
    const ScheduleReport report =
        checkShows("[Show1]\r\nFilename=/stations/gone.mp3\r\nUploadDay=Thu\r\nUploadTime=21:00\r\n"
                   "[Show2]\r\nFilename=REC\r\nUploadDay=Thu\r\nUploadTime=22:00\r\n"
                   "Picture=/stations/gone.jpg\r\n"
                   "[Show3]\r\nFilename=REC\r\nUploadDay=Thu\r\nUploadTime=23:00\r\n");

    EXPECT_EQ(problemTexts(report),
              (QStringList{QStringLiteral("show 1: recording '/stations/gone.mp3' does not exist"),
                           QStringLiteral("show 2: picture '/stations/gone.jpg' does not exist")}));
    ASSERT_EQ(report.shows.size(), 3);
    EXPECT_FALSE(report.shows[0].recordingExists);
    EXPECT_TRUE(report.shows[1].recordingExists);
    EXPECT_FALSE(report.shows[1].pictureExists);
    EXPECT_EQ(report.problems[0].show, 1);
    EXPECT_EQ(report.problems[1].show, 2);
    EXPECT_EQ(nextUploadOf(report, 1), QStringLiteral("Thu 17/12/2026 21:00"))
        << "the tick still picks the show; its upload fails";
}

TEST_F(ScheduleCheckTest, WeekdayShowsOnTheSameMinuteLoseToTheLowestNumber)
{
    const ScheduleReport report =
        checkShows(show(1, "Thu", "21:00") + show(2, "thu", "21:00") + show(3, "THU", "21:00") +
                   show(4, "Fri", "21:00") + show(5, "Thu", "21:01"));

    EXPECT_EQ(
        problemTexts(report),
        (QStringList{QStringLiteral("show 2 is due at the same minute as show 1 and will not go "
                                    "out on any THU at 21:00"),
                     QStringLiteral("show 3 is due at the same minute as show 1 and will not go "
                                    "out on any THU at 21:00")}));
    EXPECT_EQ(report.problems[0].show, 2);
    EXPECT_EQ(report.problems[1].show, 3);
    EXPECT_EQ(nextUploadOf(report, 1), QStringLiteral("Thu 17/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(report, 2), QStringLiteral("never"));
    EXPECT_EQ(nextUploadOf(report, 3), QStringLiteral("never"));
    EXPECT_EQ(nextUploadOf(report, 4), QStringLiteral("Fri 18/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(report, 5), QStringLiteral("Thu 17/12/2026 21:01"));
}

TEST_F(ScheduleCheckTest, DatedShowOnAWeekdayShowsMinuteLosesOnlyOnItsDate)
{
    const ScheduleReport report = checkShows(
        show(1, "Thu", "21:00") + show(2, "17/12/2026", "21:00") + show(3, "18/12/2026", "21:00"));

    EXPECT_EQ(problemTexts(report),
              QStringList{QStringLiteral("show 2 is due at the same minute as show 1 and will not "
                                         "go out on 17/12/2026 at 21:00")});
    EXPECT_EQ(nextUploadOf(report, 2), QStringLiteral("never"));
    EXPECT_EQ(nextUploadOf(report, 3), QStringLiteral("Fri 18/12/2026 21:00"));
}

TEST_F(ScheduleCheckTest, WeekdayShowLosesTheDatesOfLowerDatedShows)
{
    const ScheduleReport report =
        checkShows(show(1, "17/12/2026", "21:00") + show(2, "24/12/2026", "21:00") +
                   show(3, "03/12/2026", "21:00") + show(4, "Thu", "21:00"));

    EXPECT_EQ(problemTexts(report),
              (QStringList{QStringLiteral("show 3: date 03/12/2026 at 21:00 is already past"),
                           QStringLiteral("show 4 is due at the same minute as show 1 and will "
                                          "not go out on 17/12/2026 at 21:00"),
                           QStringLiteral("show 4 is due at the same minute as show 2 and will "
                                          "not go out on 24/12/2026 at 21:00")}))
        << "a past date takes nothing from show 4";
    EXPECT_EQ(nextUploadOf(report, 1), QStringLiteral("Thu 17/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(report, 2), QStringLiteral("Thu 24/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(report, 4), QStringLiteral("Thu 31/12/2026 21:00"));
}

TEST_F(ScheduleCheckTest, DatedShowsOnTheSameDateAndMinuteLoseToTheLowestNumber)
{
    const ScheduleReport report =
        checkShows(show(1, "24/12/2026", "21:00") + show(2, "24/12/2026", "21:00") +
                   show(3, "31/12/2026", "21:00") + show(4, "24/12/2026", "21:30"));

    EXPECT_EQ(problemTexts(report),
              QStringList{QStringLiteral("show 2 is due at the same minute as show 1 and will not "
                                         "go out on 24/12/2026 at 21:00")});
    EXPECT_EQ(nextUploadOf(report, 2), QStringLiteral("never"));
    EXPECT_EQ(nextUploadOf(report, 3), QStringLiteral("Thu 31/12/2026 21:00"));
    EXPECT_EQ(nextUploadOf(report, 4), QStringLiteral("Thu 24/12/2026 21:30"));
}

TEST_F(ScheduleCheckTest, EmptyUploadAddressIsAProblem)
{
    for (const QByteArray &general : {QByteArray("[General]\r\nUploadURL=\r\n"),
                                      QByteArray("[General]\r\nUploadURL=   \r\n"), QByteArray()}) {
        SCOPED_TRACE(general.constData());
        const ScheduleReport report = check(general + show(1, "Thu", "21:00"));

        EXPECT_EQ(report.uploadUrl, QString());
        ASSERT_EQ(report.problems.size(), 1);
        EXPECT_EQ(report.problems[0].text,
                  QStringLiteral("[General] UploadURL is empty: every upload will fail"));
        EXPECT_EQ(report.problems[0].show, 0);
    }
}

TEST_F(ScheduleCheckTest, SectionsAndKeysTheProgramIgnoresAreNamedWithTheirLines)
{
    const ScheduleReport report = check("[General]\r\n"                          // 1
                                        "UploadURL=https://shows.example/up\r\n" // 2
                                        "CatchUpMinutes=5\r\n"                   // 3
                                        "[Show0]\r\n"                            // 4
                                        "Filename=REC\r\n"                       // 5
                                        "[show1]\r\n"                            // 6
                                        "Filename=REC\r\n"                       // 7
                                        "Tilte=Late Show\r\n"                    // 8
                                        "uploadday=Thu\r\n"                      // 9
                                        "UploadTime=21:00\r\n"                   // 10
                                        "[Show007]\r\n"                          // 11
                                        "Filename=REC\r\n"                       // 12
                                        "UploadDay=Fri\r\n"                      // 13
                                        "UploadTime=07:00\r\n"                   // 14
                                        "[Show101]\r\n"                          // 15
                                        "Filename=REC\r\n"                       // 16
                                        "[Shows]\r\n"                            // 17
                                        "[General]\r\n"                          // 18
                                        "UploadUrl=https://other.example/\r\n"); // 19

    EXPECT_EQ(
        problemTexts(report),
        (QStringList{
            QStringLiteral("line 4: section [Show0] is ignored (shows are [Show1] to [Show100])"),
            QStringLiteral("line 8: key 'Tilte' in [show1] is ignored"),
            QStringLiteral(
                "line 11: section [Show007] is ignored (shows are [Show1] to [Show100])"),
            QStringLiteral(
                "line 15: section [Show101] is ignored (shows are [Show1] to [Show100])"),
            QStringLiteral("line 17: section [Shows] is ignored (shows are [Show1] to [Show100])"),
            QStringLiteral("line 18: section [General] appears again and is ignored")}));
    EXPECT_EQ(report.uploadUrl, QStringLiteral("https://shows.example/up"));
    ASSERT_EQ(report.shows.size(), 1) << "[Show007] is not show 7";
    EXPECT_EQ(report.shows[0].number, 1);
    EXPECT_EQ(report.shows[0].title, QString());
}

TEST_F(ScheduleCheckTest, RepeatedSectionsAndKeysAreNamedAndTheFirstCounts)
{
    const ScheduleReport report = checkShows("[Show1]\r\n"            // 3
                                             "Filename=REC\r\n"       // 4
                                             "Title=First\r\n"        // 5
                                             "UploadDay=Thu\r\n"      // 6
                                             "UploadTime=21:00\r\n"   // 7
                                             "TITLE=Second\r\n"       // 8
                                             "[SHOW1]\r\n"            // 9
                                             "UploadTime=22:00\r\n"); // 10

    EXPECT_EQ(
        problemTexts(report),
        (QStringList{QStringLiteral("line 8: key 'TITLE' in [Show1] appears again and is ignored"),
                     QStringLiteral("line 9: section [SHOW1] appears again and is ignored")}));
    ASSERT_EQ(report.shows.size(), 1);
    EXPECT_EQ(report.shows[0].title, QStringLiteral("First"));
    EXPECT_EQ(report.shows[0].time, QStringLiteral("21:00"));
}

TEST(ScheduleCheckMask, AccessTokensAndPasswordsAreMasked)
{
    EXPECT_EQ(ScheduleCheck::maskSecrets(
                  QStringLiteral("https://shows.example/upload?token=s3cret&station=barn")),
              QStringLiteral("https://shows.example/upload?token=****&station=****"));
    EXPECT_EQ(ScheduleCheck::maskSecrets(QStringLiteral("https://studio:pa55@shows.example/up")),
              QStringLiteral("https://studio:****@shows.example/up"));
    EXPECT_EQ(
        ScheduleCheck::maskSecrets(QStringLiteral("https://shows.example/up?key=a%2Bb%26c=d")),
        QStringLiteral("https://shows.example/up?key=****"));
    EXPECT_EQ(ScheduleCheck::maskSecrets(QStringLiteral("https://shows.example/up?flag")),
              QStringLiteral("https://shows.example/up?flag"));
    EXPECT_EQ(ScheduleCheck::maskSecrets(QStringLiteral("https://shows.example/upload")),
              QStringLiteral("https://shows.example/upload"));
    EXPECT_EQ(ScheduleCheck::maskSecrets(QString()), QString());
}

TEST(ScheduleCheckMask, NoPartOfTheTokenIsLeftInTheReport)
{
    const QString token = QStringLiteral("Zq9-x_Y8w7");
    const ScheduleReport report = ScheduleCheck::analyse(
        IniFile::parse("[General]\r\nUploadURL=https://u:" + token.toUtf8() +
                       "@shows.example/up?a=1&token=" + token.toUtf8() + "\r\n"),
        ConfigFile, FridayLate);

    EXPECT_FALSE(report.uploadUrl.contains(QStringLiteral("Zq9")))
        << report.uploadUrl.toStdString();
    EXPECT_TRUE(report.uploadUrl.startsWith(QStringLiteral("https://u:****@shows.example/up?")));
}
