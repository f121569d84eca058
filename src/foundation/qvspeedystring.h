#pragma once

#include <memory>
#include <string>
#include <string_view>

// A growable narrow byte string for the XML reading: bytes are not decoded and comparisons are
// byte comparisons. The data always ends with a zero at index length.
class CQvSpeedyString {
public:
    CQvSpeedyString();
    explicit CQvSpeedyString(int capacity);
    CQvSpeedyString(const CQvSpeedyString&) = delete;
    CQvSpeedyString& operator=(const CQvSpeedyString&) = delete;

    // Makes room for n bytes (n + 20 when it has to grow) and empties the string.
    void Reserve(int n);
    void Assign(const CQvSpeedyString& other);
    void Assign(std::string_view bytes);
    bool Equals(const CQvSpeedyString& other) const;
    bool Equals(const char* bytes) const;
    void AppendBytes(const char* bytes, int n);
    void Clear();
    // left gets the bytes before the first c (all when there is none), right those after it.
    void SplitAt(char c, CQvSpeedyString& left, CQvSpeedyString& right) const;
    void RemoveQuotes();
    // Strips tab, line feed, vertical tab, carriage return and blank at both ends (not form feed).
    void Trim();

    int GetLength() const { return m_Length; }
    int GetCapacity() const { return m_Capacity; }
    const char* GetData() const { return m_Data.get(); }
    char* GetData() { return m_Data.get(); }
    const char* GetCursor() const { return m_Cursor; }
    void SetCursor(const char* cursor) { m_Cursor = cursor; }
    std::string_view View() const { return {m_Data.get(), static_cast<std::size_t>(m_Length)}; }
    std::string ToString() const { return std::string(View()); }

private:
    void GrowTo(int n);

    const char* m_Cursor = nullptr;
    std::unique_ptr<char[]> m_Data;
    int m_Capacity = 0;
    int m_Length = 0;
};
