/*
 * Implements a byte buffer that always keeps a zero after its m_Length bytes, with m_Capacity
 * usable bytes beyond that terminator slot. Reserve and Assign empty or replace the contents,
 * AppendBytes adds to the end, and SplitAt, RemoveQuotes and Trim reshape the contents in place.
 * Every reallocation goes through GrowTo, which keeps the bytes and the zero. m_Cursor is a read
 * position for callers. Methods that replace or shorten the data reset it to the start, while
 * AppendBytes leaves it alone unless it has to grow.
 */
#include "foundation/qvspeedystring.h"

#include "foundation/qvtrace.h"

#include <algorithm>
#include <cstring>

namespace {
bool IsTrimSpace(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}
} // namespace

CQvSpeedyString::CQvSpeedyString() : CQvSpeedyString(20) {}

// A negative capacity is clamped to 0. One extra byte is always allocated for the terminator, so
// capacity 0 still holds the empty string.
CQvSpeedyString::CQvSpeedyString(int capacity) {
    if (capacity < 0) {
        QV_ASSERT(capacity >= 0);
        capacity = 0;
    }
    m_Data = std::make_unique<char[]>(static_cast<std::size_t>(capacity) + 1);
    m_Data[0] = 0;
    m_Capacity = capacity;
    m_Cursor = m_Data.get();
}

// Copies m_Length bytes plus the terminator into a block of n + 1 bytes. The cursor is reset
// because it pointed into the freed block.
void CQvSpeedyString::GrowTo(int n) {
    auto data = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
    std::memcpy(data.get(), m_Data.get(), static_cast<std::size_t>(m_Length) + 1);
    m_Data = std::move(data);
    m_Capacity = n;
    m_Cursor = m_Data.get();
}

// Example: with capacity 20, Reserve(30) grows to 50 and Reserve(10) keeps 20. Either way the
// contents are gone afterwards.
void CQvSpeedyString::Reserve(int n) {
    if (m_Capacity < n)
        GrowTo(n + 20);
    m_Length = 0;
    m_Data[0] = 0;
    m_Cursor = m_Data.get();
}

void CQvSpeedyString::Assign(const CQvSpeedyString& other) {
    // On self-assignment, Reserve would empty the source before it was copied.
    if (&other == this)
        return;
    Assign(other.View());
}

void CQvSpeedyString::Assign(std::string_view bytes) {
    const int n = static_cast<int>(bytes.size());
    // Reserve guarantees room for n bytes, so the memcpy stays inside the block; n = 0 just leaves
    // the empty string.
    Reserve(n);
    std::memcpy(m_Data.get(), bytes.data(), bytes.size());
    m_Data[n] = 0;
    m_Length = n;
    m_Cursor = m_Data.get();
}

bool CQvSpeedyString::Equals(const CQvSpeedyString& other) const {
    // Compares the first m_Length bytes, and embedded zeros count like any other byte.
    return m_Length == other.m_Length &&
           std::memcmp(m_Data.get(), other.m_Data.get(), static_cast<std::size_t>(m_Length)) == 0;
}

bool CQvSpeedyString::Equals(const char* bytes) const {
    // A null pointer never matches, not even an empty string; the other text ends at its first
    // zero.
    if (!bytes)
        return false;
    const std::size_t n = std::strlen(bytes);
    return n == static_cast<std::size_t>(m_Length) && std::memcmp(m_Data.get(), bytes, n) == 0;
}

void CQvSpeedyString::AppendBytes(const char* bytes, int n) {
    // A zero or negative count adds nothing.
    if (n <= 0)
        return;
    // Callers reserve what they need; growing here is a sign they did not.
    if (m_Length + n > m_Capacity) {
        QV_ASSERT(m_Length + n <= m_Capacity);
        // Growth leaves 20 bytes of slack: at length 18 and capacity 20, appending 5 bytes grows
        // the capacity to 43.
        GrowTo(m_Length + n + 20);
    }
    std::memcpy(m_Data.get() + m_Length, bytes, static_cast<std::size_t>(n));
    m_Length += n;
    m_Data[m_Length] = 0;
}

void CQvSpeedyString::Clear() {
    m_Length = 0;
    m_Data[0] = 0;
    m_Cursor = m_Data.get();
}

void CQvSpeedyString::SplitAt(char c, CQvSpeedyString& left, CQvSpeedyString& right) const {
    const std::string_view all = View();
    // find returns npos when c is absent; min clamps that to the length, so left takes everything
    // and right becomes empty. Example: "key=val" split at '=' gives "key" and "val".
    const std::size_t i = std::min(all.find(c), all.size());
    // Copy first: left or right may be this string's own storage only if the caller aliases them.
    const std::string leftBytes(all.substr(0, i));
    const std::string rightBytes(i < all.size() ? all.substr(i + 1) : std::string_view());
    // left is assigned before right, so passing one object for both leaves it holding the right
    // part.
    left.Assign(leftBytes);
    right.Assign(rightBytes);
}

void CQvSpeedyString::RemoveQuotes() {
    // Only a string of at least two bytes with a quote at each end changes: a quoted abc becomes
    // abc, and two quotes alone become empty.
    const bool quoted = m_Length >= 2 && m_Data[0] == '"' && m_Data[m_Length - 1] == '"';
    QV_ASSERT(m_Length >= 1 && m_Data[0] == '"');
    QV_ASSERT(m_Length >= 1 && m_Data[m_Length - 1] == '"');
    if (!quoted)
        return;
    // memmove because source and destination overlap; the m_Length - 2 bytes between the quotes
    // move one place left.
    std::memmove(m_Data.get(), m_Data.get() + 1, static_cast<std::size_t>(m_Length) - 2);
    m_Length -= 2;
    m_Data[m_Length] = 0;
    m_Cursor = m_Data.get();
}

void CQvSpeedyString::Trim() {
    int begin = 0;
    int end = m_Length;
    // Example: for two blanks, ab, a blank, a carriage return and a line feed, begin stops at 2
    // and end at 4, leaving ab. A string of only blanks ends with begin equal to end and becomes
    // empty.
    while (begin < end && IsTrimSpace(m_Data[begin]))
        ++begin;
    while (end > begin && IsTrimSpace(m_Data[end - 1]))
        --end;
    const int n = end - begin;
    if (begin > 0)
        std::memmove(m_Data.get(), m_Data.get() + begin, static_cast<std::size_t>(n));
    m_Length = n;
    m_Data[m_Length] = 0;
    m_Cursor = m_Data.get();
}
