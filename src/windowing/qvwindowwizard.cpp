#include "windowing/qvwindowwizard.h"

#include <QApplication>
#include <QVariant>

namespace {
// Titles are read as the original window text buffer held them: at most 1023 characters.
constexpr int kMaxTextChars = 1023;

QString WindowText(const QWidget* widget) {
    if (widget->isWindow())
        return widget->windowTitle();
    // A child's text is what it shows: a button's or label's caption.
    const QVariant text = widget->property("text");
    if (text.isValid() && text.canConvert<QString>())
        return text.toString();
    return widget->windowTitle();
}

std::string ClassName(const QWidget* widget) {
    return widget->metaObject()->className();
}
} // namespace

std::vector<CQvWindowWizard::_TWindow> CQvWindowWizard::FindWindows(const std::string& prefix) {
    m_Prefix = prefix;
    m_Windows.clear();
    const QString wanted = QString::fromStdString(prefix);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QString title = WindowText(window).left(kMaxTextChars);
        if (!title.startsWith(wanted, Qt::CaseSensitive))
            continue;
        m_Children.clear();
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isWindow())
                continue; // an owned dialog is a top-level window of its own
            m_Children.push_back(
                {child, WindowText(child).left(wanted.size()).toStdString(), ClassName(child), {}});
        }
        m_Windows.push_back({window, title.toStdString(), ClassName(window), m_Children});
    }
    return m_Windows;
}
