/*
 * Builds and drives a menu bar from texts. Menus and items are found by exact title and text among
 * the bar's actions. m_Identifiers records, for each command id, the menu, text and value given to
 * AddItem, so the value-based calls and the owner's dispatch go through that table. Choosing an
 * item sends its id to the handler; check marks change only through SetCheck, CheckRadio and their
 * variants.
 */
#include "windowing/qvautomenu.h"

#include "foundation/qvtrace.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// Returns the first QMainWindow among the top-level widgets, in Qt's list order, or null when
// there is none.
QMainWindow* ApplicationMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    return nullptr;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

CQvAutoMenu::CQvAutoMenu(ColorF background, QMainWindow* owner)
    : m_Owner(owner ? owner : ApplicationMainWindow()) {
    QV_ASSERT(m_Owner != nullptr);
    m_Bar = new QMenuBar(m_Owner); // owned by the window from here on
    // Rounds a 0..1 channel to 0..255; for example, 0.5 gives 127.5 + 0.5 = 128.
    const auto channel = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    m_Bar->setStyleSheet(QString("QMenuBar { background-color: rgb(%1, %2, %3); }")
                             .arg(channel(background.r))
                             .arg(channel(background.g))
                             .arg(channel(background.b)));
    if (m_Owner)
        m_Owner->setMenuBar(m_Bar); // the window deletes the bar it had
}

CQvAutoMenu::~CQvAutoMenu() = default;

void CQvAutoMenu::AddMenu(const std::string& title) {
    QMenu* menu = m_Bar->addMenu(Text(title));
    menu->setObjectName(Text(title));
}

QMenu* CQvAutoMenu::FindMenu(const std::string& title) {
    // Only actions that carry a submenu count, and the first exact title match wins.
    for (QAction* action : m_Bar->actions())
        if (action->menu() && action->text() == Text(title))
            return action->menu();
    QV_ASSERT(!"menu not found");
    return nullptr;
}

QAction* CQvAutoMenu::FindAction(const std::string& menuTitle, const std::string& text) {
    QMenu* menu = FindMenu(menuTitle);
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->text() == Text(text))
            return action;
    QV_ASSERT(!"menu item not found");
    return nullptr;
}

void CQvAutoMenu::AddItem(const std::string& menuTitle, const std::string& text, int value) {
    QMenu* menu = FindMenu(menuTitle);
    if (!menu)
        return;
    if (text == kSeparator) {
        menu->addSeparator();
        return;
    }
    // m_NextIndex starts at 1, so the first item gets id 50001 and fills entry 1. Separators
    // return above and use no id.
    const int id = kFirstId + m_NextIndex;
    QAction* action = menu->addAction(Text(text));
    action->setData(id);
    // The connection is tied to m_Bar and goes away with the bar.
    QObject::connect(action, &QAction::triggered, m_Bar, [this, action, id] {
        // Qt flips a checkable item by itself; the check marks change only through the
        // operations of this class, as the owner's dispatch decides.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        if (m_Handler)
            m_Handler(id);
    });
    // Grows the table so entry m_NextIndex exists: for the first item the size goes from 0 to 1,
    // then to 2.
    if (m_Identifiers.empty())
        m_Identifiers.emplace_back(); // entry 0: ids count from 1
    if (static_cast<int>(m_Identifiers.size()) <= m_NextIndex)
        m_Identifiers.resize(static_cast<std::size_t>(m_NextIndex) + 1);
    m_Identifiers[static_cast<std::size_t>(m_NextIndex)] = {menuTitle, text, value};
    ++m_NextIndex;
}

void CQvAutoMenu::SetCheck(const std::string& menu, const std::string& text, bool check) {
    if (QAction* action = FindAction(menu, text)) {
        action->setCheckable(true);
        action->setChecked(check);
    }
}

bool CQvAutoMenu::IsChecked(const std::string& menu, const std::string& text) {
    QAction* action = FindAction(menu, text);
    return action && action->isChecked();
}

bool CQvAutoMenu::ToggleCheck(const std::string& menu, const std::string& text) {
    const bool check = !IsChecked(menu, text);
    SetCheck(menu, text, check);
    return check;
}

void CQvAutoMenu::CheckPosition(QMenu* menu, int position) {
    const QList<QAction*> actions = menu->actions();
    // An out-of-range position changes nothing. Otherwise every non-separator item becomes
    // checkable and only the one at the position stays checked; separators count in positions.
    if (position < 0 || position >= actions.size())
        return;
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->isSeparator())
            continue;
        actions[i]->setCheckable(true);
        actions[i]->setChecked(i == position);
    }
}

void CQvAutoMenu::CheckRadio(const std::string& menuTitle, const std::string& text) {
    QMenu* menu = FindMenu(menuTitle);
    QAction* action = FindAction(menuTitle, text);
    // The position is the action's index in the menu, with separators included.
    if (menu && action)
        CheckPosition(menu, static_cast<int>(menu->actions().indexOf(action)));
}

void CQvAutoMenu::CheckRadioByIndex(const std::string& menuTitle, int position) {
    if (QMenu* menu = FindMenu(menuTitle))
        CheckPosition(menu, position);
}

void CQvAutoMenu::CheckRadioByValue(const std::string& menuTitle, int value) {
    // counter counts this menu's entries before the one with the value and restarts at 0 on any
    // entry of another menu. For example, with items valued 10, 20 and 30 added in a row, value 20
    // gives position 1. With no match, counter is the length of the last run of this menu's
    // entries, or 0 if other entries follow that run.
    int counter = 0;
    for (const TMenuIdentifier& entry : m_Identifiers) {
        if (entry.menu != menuTitle) {
            counter = 0;
            continue;
        }
        if (entry.value == value)
            break;
        ++counter;
    }
    CheckRadioByIndex(menuTitle, counter);
}

int CQvAutoMenu::GetCheckedIndex(const std::string& menuTitle) {
    if (QMenu* menu = FindMenu(menuTitle)) {
        const QList<QAction*> actions = menu->actions();
        // Returns the index of the first checked action, with separators counted.
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->isChecked())
                return i;
    }
    QV_ASSERT(!"no checked item");
    return -1;
}

int CQvAutoMenu::GetItemValue(const std::string& menuTitle, const std::string& text) {
    if (QMenu* menu = FindMenu(menuTitle)) {
        bool anyChecked = false;
        // The value is looked up only when some item of the menu is checked; the named item need
        // not be that one.
        for (QAction* action : menu->actions())
            anyChecked = anyChecked || action->isChecked();
        if (anyChecked)
            for (const TMenuIdentifier& entry : m_Identifiers)
                if (entry.menu == menuTitle && entry.item == text)
                    return entry.value;
    }
    QV_ASSERT(!"no value for the menu item");
    return 0;
}
