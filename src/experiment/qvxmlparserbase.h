#pragma once

#include "foundation/qvspeedystring.h"

#include <memory>
#include <string>
#include <string_view>

// A small reader for the narrow XML subset of the stimulus definitions file. The whole file is
// read in one go and scanned in place from one "<" to the next; each tag is split into its name
// and at most one attribute, and the meaning of the tags is left to a derived class that keeps
// its position as a stack of small integer states.
//
// The subset: start tags with an optional single attribute (only Name="..." is understood), end
// tags, text between a start tag and the next "<", and an "?xml" declaration. Comments, CDATA,
// entity references, self-closing tags and single-quoted values are not part of it.
//
// A file saved as UTF-16 with a byte-order mark is turned into UTF-8 when it is read, so the scan
// finds its tags; the line of each tag is known, for messages that point into the file.
class CQvXmlParserBase {
public:
    CQvXmlParserBase();

    // Reads the whole file. A file that cannot be opened or read leaves no data (the parse that
    // follows finds no tags) and writes a red info line naming the file; the result is then false.
    bool ReadXmlFile(const std::string& fileName);

    // Moves past the next "<"; false when none is left.
    bool NextTag();
    // Called just after "<": true (and moved past it) when the next byte is "/".
    bool EndTag();
    // Reads the tag text up to ">" and splits it at its first blank into the name and the
    // attribute text. nameValue is the value of a Name="..." attribute, decoded; empty otherwise.
    void ReadTag(CQvSpeedyString& name, CQvSpeedyString& attributes, std::string& nameValue);
    // The bytes from the read position up to (not including) the next "<", undecoded.
    void ReadText(CQvSpeedyString& text);
    // Three integers as scanf's "%d %d %d" reads them. Components that cannot be read are 0.
    // Returns how many were read.
    static int ReadRGB(std::string_view text, int& red, int& green, int& blue);

    // The line (from 1) of the "<" that the last NextTag moved past.
    int GetTagLine();
    // The file's name without its folder, for messages.
    const std::string& GetFileLabel() const { return m_FileLabel; }

    int GetFileSize() const { return m_FileSize; }
    int GetReadPosition() const { return m_ReadPosition; }
    const CQvSpeedyString& GetTagText() const { return m_TagText; }

protected:
    void FreeData();

    int m_FileSize = 0;
    // file size + 1 bytes; the last one is always 0 so that a scan can stop on it.
    std::unique_ptr<char[]> m_Data;
    int m_ReadPosition = 0;
    CQvSpeedyString m_TagText;
    CQvSpeedyString m_TagName;
    CQvSpeedyString m_AttributeText;

private:
    std::string m_FileLabel;
    // Lines are counted on demand, from where the last count stopped.
    int m_TagStart = 0;
    int m_LineCountedTo = 0;
    int m_LineNumber = 1;
};
