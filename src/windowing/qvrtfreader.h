#pragma once

#include <QColor>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <string>
#include <string_view>
#include <vector>

class QTextDocument;

// Reads the part of RTF that word processors (WordPad, LibreOffice, Word) write for formatted
// text into a QTextDocument: fonts (\fonttbl, \f), sizes (\fs), colours (\colortbl, \cf,
// \highlight, \cb), bold, italic, underline, strike-through, super- and subscript, paragraph
// alignment (\ql, \qc, \qr, \qj), indents and spacing (\li, \ri, \fi, \sb, \sa, \sl), paragraph
// and line breaks, tabs, characters by code (\'hh in the document's or the font's code page, \uN
// with its fallback skipped), groups and the destinations a reader may ignore (\*, info, style
// sheet, pictures, headers and footers). Everything else is skipped without harm.
//
// Input is untrusted: unbalanced braces, cut-off files and unknown words never fail the read; a
// text that is not RTF at all is shown as plain text.
class CQvRtfReader {
public:
    // The largest length passed on to the document (ten inches), whatever the file says: line
    // spacing, space before and after, and indents (a first-line indent and an exact line
    // spacing may be as negative). Font sizes stop at 500 points.
    static constexpr int kMaxTwips = 14400;
    static constexpr int kMaxHalfPoints = 1000;

    // Replaces the document's content. True when the text was RTF, false when it was taken as
    // plain text.
    bool Read(std::string_view rtf, QTextDocument& document);

    // The fonts and colours of the last read, in table order (an invalid colour is "automatic").
    const std::vector<QString>& GetFonts() const { return m_FontNames; }
    const std::vector<QColor>& GetColours() const { return m_Colours; }

private:
    enum class EDestination { Text, Skip, FontTable, ColourTable };

    struct TCharProps {
        int font = -1; // -1: the default font
        int halfPoints = 24;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        int colour = 0;
        int background = 0;
        int vertical = 0; // 1 superscript, -1 subscript
    };

    struct TParaProps {
        Qt::Alignment alignment = Qt::AlignLeft;
        int leftTwips = 0;
        int rightTwips = 0;
        int firstTwips = 0;
        int beforeTwips = 0;
        int afterTwips = 0;
        int lineSpacing = 0; // \sl
        bool lineMultiple = false;
    };

    struct TState {
        TCharProps chars;
        TParaProps para;
        EDestination destination = EDestination::Text;
        int unicodeSkip = 1; // \uc
    };

    struct TFont {
        int index = 0;
        int charset = 0;
        QString name;
    };

    void Reset();
    void ControlWord(const std::string& word, bool hasParam, int param);
    void ControlSymbol(char symbol);
    void TextByte(char byte);
    void TextChar(QChar c);
    void FontTableWord(const std::string& word, bool hasParam, int param);
    void ColourTableWord(const std::string& word, int param);
    void EndOfGroupInTable();
    bool StartDestination(const std::string& word);

    void FlushBytes();
    void FlushText();
    void EndParagraph();
    QTextCharFormat CharFormat() const;
    QTextBlockFormat BlockFormat() const;
    int CodePageOfCurrentFont() const;
    const TFont* FindFont(int index) const;

    TState m_State;
    std::vector<TState> m_Stack;
    bool m_GroupStart = false; // the next control word is the first of a group
    bool m_Ignorable = false;  // \* came just before
    int m_SkipChars = 0;       // fallback characters after \uN still to skip
    int m_DefaultFont = 0;
    int m_AnsiCodePage = 1252;

    std::vector<TFont> m_Fonts;
    TFont m_PendingFont;
    bool m_HavePendingFont = false;
    std::vector<QString> m_FontNames;
    std::vector<QColor> m_Colours;
    int m_Red = -1, m_Green = -1, m_Blue = -1;

    std::string m_PendingBytes; // 8-bit text in the current code page, not yet decoded
    int m_PendingCodePage = 1252;
    QString m_PendingText;
    char16_t m_HighSurrogate = 0;
    QTextCursor m_Cursor;
};
