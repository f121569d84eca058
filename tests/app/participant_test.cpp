// The participant code names a result folder, so only plain folder names pass.

#include "app/qvparticipantcode.h"
#include "support/tempfolder.h"
#include "zafprocess.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(ParticipantCode, OnlyPlainFolderNamesPass) {
    struct TCase {
        std::string code;
        std::string problem; // a part of the reason; empty: accepted
    };
    const TCase cases[] = {
        {"", ""},
        {"P01", ""},
        {"s-12_b.2", ""},
        {"../x", "contains '/'"},
        {"a\\b", "contains '\\'"},
        {"..", "not the participant's own"},
        {".", "not the participant's own"},
        {".hidden", "starts with '.'"},
        {"P 01", "contains a space"},
        {"P\xc3\xa9", "other than letters"},
        {"x;rm", "other than letters"},
        {"DefaultResult", "runs without a participant code"},
        {"Pilot", "runs without a participant code"},
        {std::string(65, 'a'), "longer than 64"},
        {std::string(64, 'a'), ""},
    };
    for (const TCase& c : cases) {
        const std::string problem = CQvParticipantCode::Problem(c.code);
        if (c.problem.empty())
            EXPECT_EQ(problem, "") << c.code;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.code << ": " << problem;
    }
    EXPECT_EQ(CQvParticipantCode::ResultSubfolder("", false), "DefaultResult");
    EXPECT_EQ(CQvParticipantCode::ResultSubfolder("P01", false), "P01");
    EXPECT_EQ(CQvParticipantCode::ResultSubfolder("P01", true), "Pilot");
}

// On the command line an unsafe code ends the program at once with its reason and exit code 2.
TEST(ParticipantCode, AnUnsafeCodeOnTheCommandLineIsRefused) {
    TempFolder home;
    QProcess zaf;
    StartZaf(zaf, home, {"--participant", "../x"});
    ASSERT_TRUE(zaf.waitForFinished(30000));
    EXPECT_EQ(zaf.exitCode(), 2);
    const std::string error = zaf.readAllStandardError().toStdString();
    EXPECT_NE(error.find("zaf: --participant: '../x' is refused: it contains '/', which would put "
                         "the results in another folder\n"),
              std::string::npos)
        << error;
}
