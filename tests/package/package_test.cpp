// The Debian package as a lab gets it: built by CPack from this build tree, unpacked with
// dpkg-deb into a temporary root, and its programs run from there, not from the build tree.
#include "support/tempfolder.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

TRun Execute(const std::string& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program), arguments);
    TRun run;
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        run.err = "did not end within five minutes";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PackageTest : public ::testing::Test {
protected:
    // One package for all the tests: building it is the slow part.
    static void SetUpTestSuite() {
        s_Folder = std::make_unique<TempFolder>();
        const std::string out = s_Folder->File("out");
        const TRun built =
            Execute(ZAF_CPACK_COMMAND, {"-G", "DEB", "--config", ZAF_BUILD_DIR "/CPackConfig.cmake",
                                        "-B", QString::fromStdString(out)});
        s_Log = built.out + built.err;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(out, ec))
            if (entry.path().extension() == ".deb")
                s_Deb = entry.path().string();
        if (s_Deb.empty())
            return;
        const TRun unpacked = Execute("dpkg-deb", {"-x", QString::fromStdString(s_Deb),
                                                   QString::fromStdString(s_Folder->File("root"))});
        s_Log += unpacked.err;
        if (unpacked.exitCode != 0)
            s_Deb.clear();
    }
    static void TearDownTestSuite() { s_Folder.reset(); }

    void SetUp() override { ASSERT_FALSE(s_Deb.empty()) << "no package was built:\n" << s_Log; }

    static std::string Root(const std::string& path) { return s_Folder->File("root/" + path); }
    static std::string Field(const char* name) {
        const TRun field = Execute("dpkg-deb", {"-f", QString::fromStdString(s_Deb), name});
        std::string value = field.out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    static std::unique_ptr<TempFolder> s_Folder;
    static std::string s_Deb;
    static std::string s_Log;
};

std::unique_ptr<TempFolder> PackageTest::s_Folder;
std::string PackageTest::s_Deb;
std::string PackageTest::s_Log;

} // namespace

TEST_F(PackageTest, HoldsTheProgramsTheDemosTheDesktopEntryTheIconAndTheGuide) {
    for (const char* path :
         {"usr/bin/zaf", "usr/bin/zaf-sim", "usr/bin/zaf-check-experiment", "usr/bin/zaf-devices",
          "usr/bin/zaf-latency", "usr/bin/zaf-onsets", "usr/share/zaf/Demos/Stroop/Experiment.txt",
          "usr/share/zaf/Demos/Stroop/StimulusDefinitions.xml",
          "usr/share/zaf/Demos/PictureNaming/Multimedia/car.png",
          "usr/share/applications/zaf.desktop", "usr/share/icons/hicolor/scalable/apps/zaf.svg",
          "usr/share/doc/zaf/user-guide.md", "usr/share/doc/zaf/screenshots/subject-screen.png"})
        EXPECT_TRUE(fs::is_regular_file(Root(path))) << path;
    // The scripts that make the demos' assets are the developers', not the users'.
    EXPECT_FALSE(fs::exists(Root("usr/share/zaf/Demos/make-assets.sh")));
    // Nothing is left for the build machine's own prefix.
    EXPECT_FALSE(fs::exists(Root("usr/local")));
}

TEST_F(PackageTest, CarriesTheVersionTheProgramShowsItsLibrariesAndJackRecommended) {
    const TRun version = Execute(Root("usr/bin/zaf"), {"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "zaf " + Field("Version") + "\n");
    EXPECT_EQ(Field("Version"), "2.0-211129D");
    EXPECT_EQ(fs::path(s_Deb).filename().string(),
              "zaf_" + Field("Version") + "_" + Field("Architecture") + ".deb");
    EXPECT_EQ(Field("Package"), "zaf");
    // Computed from the binaries, so the Qt, SDL, PortAudio, JACK and PipeWire libraries are all
    // there.
    const std::string depends = Field("Depends");
    for (const char* library :
         {"libc6", "libqt6widgets6", "libsdl2", "libportaudio2", "libjack", "libpipewire-0.3-0"})
        EXPECT_TRUE(Contains(depends, library)) << library << " missing from: " << depends;
    for (const char* server : {"jackd2", "pipewire"})
        EXPECT_TRUE(Contains(Field("Recommends"), server)) << server;
    // A summary line saying what the program is for, then the long description below it.
    const std::string description = Field("Description");
    EXPECT_EQ(description.substr(0, description.find('\n')),
              "speech-production experiments with real-time exchange of auditory feedback");
    EXPECT_TRUE(Contains(description, "\n ZAF runs speech-production experiments")) << description;
}

TEST_F(PackageTest, TheInstalledProgramCopiesTheInstalledDemosOnAFirstStart) {
    TempFolder home;
    fs::create_directories(home.File("config/Tessik Software"));
    // The simulated driver: a test machine has no sound card and no JACK server.
    home.WriteFile("config/Tessik Software/ZAF.conf",
                   "[Audio]\nDriverName=ZAF Simulated Loopback\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.Path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File("config")));
    environment.remove("XDG_DOCUMENTS_DIR");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const TRun started = Execute(Root("usr/bin/zaf"), {"--quit-after", "3000"}, environment);
    EXPECT_EQ(started.exitCode, 0) << started.out << started.err;
    EXPECT_TRUE(Contains(started.out, "ZAF closed.")) << started.out;

    const std::string experiments = home.File("Documents/ZafExperiments");
    EXPECT_TRUE(fs::is_regular_file(experiments + "/Stroop/Experiment.txt"));
    EXPECT_TRUE(fs::is_regular_file(experiments + "/PictureNaming/Multimedia/car.wav"));
    // The copy is the installed one: the source tree's demos hold their asset scripts.
    EXPECT_FALSE(fs::exists(experiments + "/make-assets.sh"));
    // On a first start the Stroop demo is the experiment that opens, and its result folder is made.
    EXPECT_TRUE(fs::is_directory(experiments + "/Stroop/TestResults/DefaultResult"));
}

TEST_F(PackageTest, TheInstalledToolsCheckTheDemoAndListTheSimulatedDriver) {
    const TRun check = Execute(Root("usr/bin/zaf-check-experiment"),
                               {QString::fromStdString(Root("usr/share/zaf/Demos/Stroop"))});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const TRun devices = Execute(Root("usr/bin/zaf-devices"), {});
    EXPECT_EQ(devices.exitCode, 0) << devices.err;
    EXPECT_TRUE(Contains(devices.out, "ZAF Simulated Loopback")) << devices.out;
}

TEST_F(PackageTest, TheDesktopEntryIsValidAndStartsTheInstalledProgramWithItsIcon) {
    const std::string entry = Root("usr/share/applications/zaf.desktop");
    const TRun validated = Execute("desktop-file-validate", {QString::fromStdString(entry)});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    EXPECT_TRUE(validated.out.empty() && validated.err.empty()) << validated.out << validated.err;
    std::ifstream file(entry);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Contains(text, "\nExec=zaf\n"));
    EXPECT_TRUE(Contains(text, "\nIcon=zaf\n"));
}
