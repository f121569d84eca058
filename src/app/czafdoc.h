#pragma once

#include <string>

// The document: ZAF keeps nothing in it. A new document is untitled and never read from or
// written to a file.
class CZAFDoc {
public:
    bool OnNewDocument();
    // Writes and reads nothing in either direction.
    void Serialize(bool storing);
    const std::string& GetTitle() const { return m_Title; }

private:
    std::string m_Title = "Untitled";
};
