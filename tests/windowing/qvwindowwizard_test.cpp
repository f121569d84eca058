/*
 * Checks that CQvWindowWizard::FindWindows returns only top-level windows whose title begins with
 * the prefix exactly: leading blanks and letter case both count. It builds one QDialog with a
 * button and a label, plus three widgets whose titles nearly match. It then expects the dialog's
 * handle, title and class name, and both children with their own text and class. The test expects
 * a child's text cut to the prefix's length, and a second search whose result does not depend on
 * the first.
 */
#include "windowing/qvwindowwizard.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

TEST(WindowWizard, FindsOwnTopLevelWindowsByTitlePrefixWithTheirChildren) {
    auto panel = std::make_unique<QDialog>();
    // The two leading blanks are part of the title that must match.
    panel->setWindowTitle("  ASIO4ALL v2 Instance Settings");
    auto* button = new QPushButton("  ASIO4ALL Advanced Options", panel.get()); // owned by panel
    auto* label = new QLabel("Buffer", panel.get());
    auto noBlanks = std::make_unique<QWidget>();
    // This title has no leading blanks and the next one has only one, so neither starts with "
    // ASIO4ALL".
    noBlanks->setWindowTitle("ASIO4ALL v2 Instance Settings");
    auto oneBlank = std::make_unique<QWidget>();
    oneBlank->setWindowTitle(" ASIO4ALL v2");
    auto other = std::make_unique<QWidget>();
    other->setWindowTitle("Info Window");

    CQvWindowWizard wizard;
    const auto found = wizard.FindWindows("  ASIO4ALL");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].hWnd, panel.get());
    EXPECT_EQ(found[0].text, "  ASIO4ALL v2 Instance Settings");
    EXPECT_EQ(found[0].className, "QDialog");
    ASSERT_EQ(found[0].children.size(), 2u);
    // Finds a child entry by widget pointer and returns end when there is none, so the children
    // are matched by identity, not by their order.
    const auto child = [&](QWidget* w) {
        return std::find_if(found[0].children.begin(), found[0].children.end(),
                            [w](const CQvWindowWizard::_TWindow& c) { return c.hWnd == w; });
    };
    ASSERT_NE(child(button), found[0].children.end());
    EXPECT_EQ(child(button)->text, "  ASIO4ALL"); // cut to the prefix's length
    EXPECT_EQ(child(button)->className, "QPushButton");
    ASSERT_NE(child(label), found[0].children.end());
    // "Buffer" is shorter than the ten-character prefix, and the test expects it whole.
    EXPECT_EQ(child(label)->text, "Buffer");

    // Case counts, and a search is fresh each time.
    EXPECT_TRUE(wizard.FindWindows("  asio4all").empty());
    // Without blanks only noBlanks matches: the dialog's and oneBlank's titles begin with blanks.
    const auto unblanked = wizard.FindWindows("ASIO4ALL v2");
    ASSERT_EQ(unblanked.size(), 1u);
    EXPECT_EQ(unblanked[0].hWnd, noBlanks.get());
}

} // namespace
