// How schedules and new jobs are written out in the summaries and the slot line.

#include "manager/client/exception.h"
#include "manager/jobs/schedule_texts.h"
#include "tests/manager/jobs/schedule_test_locale.h"

#include <gtest/gtest.h>

namespace {

using schedule_test::DefaultLocale;

// DayListText joins names in the order given: two with "and", more with commas and a final "and",
// none as empty text. It does not sort, so {6, 2} stays Saturday before Tuesday.
TEST(ScheduleTexts, DayListsKeepTheirOrder) {
    const struct {
        std::vector<std::uint32_t> days;
        const char* text;
    } cases[] = {
        {{1}, "Monday"},
        {{0}, "Sunday"},
        {{1, 5}, "Monday and Friday"},
        {{1, 0}, "Monday and Sunday"},
        {{1, 3, 5}, "Monday, Wednesday and Friday"},
        {{1, 2, 3, 4, 5, 6, 0}, "Monday, Tuesday, Wednesday, Thursday, Friday, Saturday and Sunday"},
        {{6, 2}, "Saturday and Tuesday"}, // a list read from the server keeps the server's order
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DayListText(c.days), c.text);
    // 7 is past Saturday, so it has no name and gives empty text.
    EXPECT_EQ(DayName(7), "");
}

// TimeText follows the default locale. en-US writes 12-hour without a leading zero, so 0:05
// becomes 12:05 AM. de-DE writes zero-padded 24-hour, so 1:00 becomes 01:00.
TEST(ScheduleTexts, TimesFollowTheUsersClock) {
    const struct {
        const char* locale;
        std::uint32_t hour, minute;
        const char* text;
    } cases[] = {
        {"en-US", 18, 0, "6:00 PM"},  {"en-US", 0, 5, "12:05 AM"}, {"en-US", 23, 30, "11:30 PM"},
        {"de-DE", 18, 0, "18:00"},    {"de-DE", 1, 0, "01:00"},
    };
    for (const auto& c : cases) {
        DefaultLocale locale(c.locale);
        EXPECT_EQ(TimeText(c.hour, c.minute), c.text) << c.locale;
    }
}

// Hour 24 or minute 60 must throw an Exception whose message contains "Cannot format time".
// ADD_FAILURE flags a call that returned instead.
TEST(ScheduleTexts, ATimeOutOfRangeIsRefused) {
    for (const auto& [hour, minute] : {std::pair{24u, 0u}, std::pair{0u, 60u}}) {
        try {
            TimeText(hour, minute);
            ADD_FAILURE() << hour << ":" << minute;
        } catch (const Exception& error) {
            EXPECT_NE(error.GetMessage().find("Cannot format time"), std::string::npos) << error.GetMessage();
        }
    }
}

// Values 0 to 2 have names; 3, past them, reads "Unknown".
TEST(ScheduleTexts, EncryptionMethods) {
    EXPECT_EQ(EncryptionMethodName(0), "None");
    EXPECT_EQ(EncryptionMethodName(1), "AES-128");
    EXPECT_EQ(EncryptionMethodName(2), "AES-256");
    EXPECT_EQ(EncryptionMethodName(3), "Unknown");
}

// An incremental policy gives the incremental time and days followed by the weekly full slot. A
// default policy gives a plain weekly line. Both lines end in CRLF.
TEST(ScheduleTexts, BackupScheduleLines) {
    DefaultLocale locale("en-US");
    EXPECT_EQ(BackupScheduleLine({{1, 2, 3, 4, 5}, 18, 0}, {RemoteBackupPolicy::kIncremental, 6, 1, 0}),
              "Backup schedule: Incremental backup at 6:00 PM on every Monday, Tuesday, Wednesday, Thursday and "
              "Friday, full backup every Saturday at 1:00 AM\r\n");
    EXPECT_EQ(BackupScheduleLine({{6}, 1, 0}, {}), "Backup schedule: Weekly at 1:00 AM on Saturday\r\n");
}

// The summary is CRLF-separated sections with tab-separated setting rows, and the retention row
// keeps "days" even for 1. In the second part, the all-repositories flag replaces the list, a
// default policy reads as Full with a plain weekly schedule, and encryption 0 reads None.
TEST(ScheduleTexts, BackupJobSummary) {
    DefaultLocale locale("de-DE");
    RemoteNewBackupJob job;
    job.name = "nightly";
    job.backupAllRepositories = false;
    job.repositoryNames = {"alpha", "beta"};
    job.backupDirectory = "\\\\nas\\backups\\nightly";
    job.retentionDays = 1;
    job.policy = {RemoteBackupPolicy::kIncremental, 0, 23, 30};
    // Days {1, 0} read "Monday and Sunday" in the given order. Policy day 0 is Sunday, and de-DE
    // writes 23:30 as 23:30.
    job.schedule = {{1, 0}, 18, 0};
    job.encryptionMethod = 2;
    EXPECT_EQ(BackupJobSummary(job), "Job type: Backup\r\n\r\n"
                                     "Job name: nightly\r\n\r\n"
                                     "Backup settings:\r\n"
                                     "  Destination:\t\\\\nas\\backups\\nightly\r\n"
                                     "  Backup type:\tIncremental\r\n"
                                     "  Retention policy:\tKeep backups for 1 days\r\n"
                                     "  Encryption:\tAES-256\r\n"
                                     "\r\n"
                                     "Backup schedule: Incremental backup at 18:00 on every Monday and Sunday, full "
                                     "backup every Sunday at 23:30\r\n"
                                     "\r\n"
                                     "Repositories to backup:\r\n"
                                     "- alpha\r\n"
                                     "- beta\r\n");

    job.backupAllRepositories = true;
    job.policy = {};
    job.encryptionMethod = 0;
    const std::string full = BackupJobSummary(job);
    EXPECT_NE(full.find("  Backup type:\tFull\r\n"), std::string::npos);
    EXPECT_NE(full.find("  Encryption:\tNone\r\n"), std::string::npos);
    EXPECT_NE(full.find("Backup schedule: Weekly at 18:00 on Monday and Sunday\r\n"), std::string::npos);
    EXPECT_TRUE(full.ends_with("Repositories to backup:\r\n- All repositories\r\n")) << full;
}

// When the all flag is set, the given names are ignored and "All repositories" is listed instead.
TEST(ScheduleTexts, VerifyJobSummary) {
    DefaultLocale locale("en-US");
    EXPECT_EQ(VerifyJobSummary("weekly", {{6}, 1, 0}, false, {"alpha"}),
              "Job type: Verify\r\n\r\nJob name: weekly\r\n\r\nSchedule: Weekly at 1:00 AM on Saturday\r\n\r\n"
              "Repositories to verify:\r\n- alpha\r\n");
    EXPECT_EQ(VerifyJobSummary("all", {{0}, 13, 5}, true, {"ignored"}),
              "Job type: Verify\r\n\r\nJob name: all\r\n\r\nSchedule: Weekly at 1:05 PM on Sunday\r\n\r\n"
              "Repositories to verify:\r\n- All repositories\r\n");
}

} // namespace
