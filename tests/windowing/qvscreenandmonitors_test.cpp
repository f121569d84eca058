#include "foundation/qvtrace.h"
#include "windowing/qvscreenandmonitors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace {

struct Layout {
    const char* name; // the screens/<name>.json this suite was started with
    int count;
    CRect first;
    CRect second; // with three screens: one of the two others, see below
    CRect virtualRect;
};

const Layout kLayouts[] = {
    {"one", 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
    {"two", 2, {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {0, 0, 3200, 1080}},
    {"three", 3, {0, 0, 1920, 1080}, {}, {0, 0, 4000, 1080}},
    {"twoleft", 2, {0, 0, 1920, 1080}, {-1280, 56, 0, 1080}, {-1280, 0, 1920, 1080}},
};

const Layout* CurrentLayout() {
    const char* name = std::getenv("ZAF_SCREEN_LAYOUT");
    for (const Layout& layout : kLayouts)
        if (name && std::string(name) == layout.name)
            return &layout;
    return nullptr;
}

TEST(Screens, SnapshotHoldsTheCountAndTheFirstTwoScreens) {
    const Layout* layout = CurrentLayout();
    ASSERT_NE(layout, nullptr) << "start the suite with ZAF_SCREEN_LAYOUT and its screens file";
    SCOPED_TRACE(layout->name);
    const auto before = GetAssertionCount();
    const CQvScreenAndMonitors monitors;
    EXPECT_EQ(GetAssertionCount(), before);
    EXPECT_EQ(monitors.GetNumberOfMonitors(), layout->count);
    EXPECT_EQ(monitors.GetEnumeratedCount(), layout->count);
    EXPECT_EQ(monitors.GetMonitorRect(0), layout->first);
    EXPECT_EQ(monitors.GetMonitorSize(0), (CSize{layout->first.Width(), layout->first.Height()}));
    CRect second = layout->second;
    if (layout->count == 3) {
        // Beyond the primary, screens come in the window system's order, which is not the order
        // of the screens file; the second is whichever other screen the window system lists
        // first, and the third is counted but not kept.
        QList<QScreen*> screens = QGuiApplication::screens();
        screens.removeAll(QGuiApplication::primaryScreen());
        ASSERT_EQ(screens.size(), 2);
        const QRect g = screens.front()->geometry();
        second = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        EXPECT_TRUE(second == (CRect{1920, 0, 3200, 1024}) ||
                    second == (CRect{3200, 0, 4000, 600}));
    }
    EXPECT_EQ(monitors.GetMonitorRect(1), second);
    EXPECT_EQ(monitors.GetMonitorSize(1), (CSize{second.Width(), second.Height()}));
    EXPECT_EQ(monitors.GetScreenSize(), (CSize{1920, 1080}));
    EXPECT_EQ(monitors.GetVirtualRect(), layout->virtualRect);
}

TEST(Screens, AnIndexOtherThanZeroOrOneIsAnAssertionAndAnswersTheFirst) {
    const CQvScreenAndMonitors monitors;
    const auto before = GetAssertionCount();
    EXPECT_EQ(monitors.GetMonitorRect(2), monitors.GetMonitorRect(0));
    EXPECT_EQ(GetAssertionCount(), before + 1);
}

} // namespace
