#pragma once

#include "foundation/qvtypes.h"

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

// One command of the run-time menu: the menu's title, the item's text and its value.
struct TMenuIdentifier {
    std::string menu;
    std::string item;
    int value = 0;
};

// The menu bar, built at run time from texts: a menu is made by its title, an item by its menu's
// title, its text and a value, and every later operation names the item by these two texts
// (exactly, letter case included). Command ids are handed out in order from kFirstId + 1, and
// the identifiers map each id back to its (menu, item, value), so the owner dispatches commands
// by text. A failed lookup is a debug assertion. GUI thread only.
class CQvAutoMenu {
public:
    static constexpr int kFirstId = 50000;
    static constexpr const char* kSeparator = "MF_SEPARATOR";

    // Replaces the owner's menu bar (the application's main window when owner is null) with an
    // empty one in the background colour.
    explicit CQvAutoMenu(ColorF background, QMainWindow* owner = nullptr);
    ~CQvAutoMenu();
    CQvAutoMenu(const CQvAutoMenu&) = delete;
    CQvAutoMenu& operator=(const CQvAutoMenu&) = delete;

    void AddMenu(const std::string& title);
    // The text kSeparator appends a separator, which has no id.
    void AddItem(const std::string& menu, const std::string& text, int value);

    void SetCheck(const std::string& menu, const std::string& text, bool check);
    bool IsChecked(const std::string& menu, const std::string& text);
    bool ToggleCheck(const std::string& menu, const std::string& text);
    // Makes the item the one checked item of its whole menu.
    void CheckRadio(const std::string& menu, const std::string& text);
    void CheckRadioByIndex(const std::string& menu, int position);
    void CheckRadioByValue(const std::string& menu, int value);
    // The first checked position, -1 (and an assertion) when none is.
    int GetCheckedIndex(const std::string& menu);
    // The value of the item's entry, when the menu has a checked item; else 0 (and an assertion).
    int GetItemValue(const std::string& menu, const std::string& text);

    int GetFirstId() const { return kFirstId; }
    // Entry k describes command kFirstId + k, from k = 1; entry 0 is empty.
    const std::vector<TMenuIdentifier>& GetIdentifiers() const { return m_Identifiers; }
    int GetCommandCount() const { return static_cast<int>(m_Identifiers.size()) - 1; }
    // Called with the command id when the user chooses an item.
    void SetCommandHandler(std::function<void(int id)> handler) { m_Handler = std::move(handler); }
    // The item's action (null, with an assertion, when there is none), for the owner and tests.
    QAction* FindAction(const std::string& menu, const std::string& text);
    QMenuBar* GetMenuBar() const { return m_Bar; }

private:
    QMenu* FindMenu(const std::string& title);
    void CheckPosition(QMenu* menu, int position);

    std::vector<TMenuIdentifier> m_Identifiers;
    QMainWindow* m_Owner = nullptr;
    QMenuBar* m_Bar = nullptr;
    int m_NextIndex = 1;
    std::function<void(int)> m_Handler;
};
