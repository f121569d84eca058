// The documentation's pictures: scripts/screenshots.sh makes them with the program itself, and
// every one shows something (more than one colour) at the size of the window it pictures.
#include "support/tempfolder.h"

#include <QColor>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TPicture {
    const char* file;
    int width; // exact when `exact`, else the least
    int height;
    bool exact;
};

// The sizes the windows are made with: the subject screen fills the second monitor of
// tests/components/twoscreens.json, the experimenter screen and the oscilloscopes (600 wide)
// have fixed sizes; the others (the settings panel grows to fit its texts) at least their
// content's.
constexpr TPicture kPictures[] = {
    {"main-window.png", 640, 360, false},
    {"experimenter-screen.png", 500, 400, true},
    {"subject-screen.png", 1280, 1024, true},
    {"test-manager.png", 200, 200, false},
    {"recording-grid.png", 100, 40, false},
    {"oscilloscopes.png", 600, 3 * 200, false},
    {"settings.png", 208, 440, false},
    {"driver-panel.png", 300, 120, false},
    // The main window's run status during the trial; both monitors (1920 + 1280 wide) at start.
    {"run-status.png", 640, 360, false},
    {"first-start.png", 3200, 1080, true},
    // The check of the speech onsets on the pilot's session log, at the size it opens with.
    {"check-view.png", 1200, 760, true},
};

int CountColours(const QImage& image, int enough) {
    std::set<QRgb> colours;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height() && static_cast<int>(colours.size()) < enough; ++y)
        for (int x = 0; x < pixels.width(); ++x)
            colours.insert(pixels.pixel(x, y));
    return static_cast<int>(colours.size());
}

// A pixel of a word's ink, not the black or grey of a countdown digit or an edge.
bool HasInk(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (QColor(pixels.pixel(x, y)).hsvSaturation() > 128)
                return true;
    return false;
}

} // namespace

TEST(Screenshots, TheScriptMakesEveryPictureAndEachShowsItsWindow) {
    TempFolder out;
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZAF_BIN", ZAF_EXECUTABLE);
    script.setProcessEnvironment(environment);
    script.start("bash", {ZAF_SOURCE_ROOT "/scripts/screenshots.sh",
                          QString::fromStdString(out.File("shots"))});
    ASSERT_TRUE(script.waitForFinished(280000));
    const std::string log =
        (script.readAllStandardOutput() + script.readAllStandardError()).toStdString();
    ASSERT_EQ(script.exitCode(), 0) << log;

    for (const TPicture& picture : kPictures) {
        SCOPED_TRACE(picture.file);
        const QImage image(QString::fromStdString(out.File(std::string("shots/") + picture.file)));
        ASSERT_FALSE(image.isNull());
        if (picture.exact) {
            EXPECT_EQ(image.width(), picture.width);
            EXPECT_EQ(image.height(), picture.height);
        } else {
            EXPECT_GE(image.width(), picture.width);
            EXPECT_GE(image.height(), picture.height);
        }
        EXPECT_GT(CountColours(image, 2), 1);
        // The script says where each one went.
        EXPECT_NE(log.find(std::string("/shots/") + picture.file), std::string::npos) << log;
    }
    // A word in its ink on white, on both screens: each picture holds the stimulus, not a blank
    // screen or what came before it.
    for (const char* file : {"shots/subject-screen.png", "shots/experimenter-screen.png"}) {
        SCOPED_TRACE(file);
        const QImage screen(QString::fromStdString(out.File(file)));
        EXPECT_EQ(screen.pixelColor(0, 0), QColor(Qt::white));
        EXPECT_TRUE(HasInk(screen));
    }
}

TEST(Screenshots, TheReadmeShowsEveryCommittedPicture) {
    std::ifstream file(ZAF_SOURCE_ROOT "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    for (const TPicture& picture : kPictures) {
        SCOPED_TRACE(picture.file);
        EXPECT_TRUE(
            fs::is_regular_file(fs::path(ZAF_SOURCE_ROOT) / "docs/screenshots" / picture.file));
        EXPECT_NE(readme.find(std::string("docs/screenshots/") + picture.file), std::string::npos);
    }
}
