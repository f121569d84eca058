/*
 * Turns RTF bytes into a QTextDocument in a single pass. Read scans the input and hands control
 * words, control symbols and text bytes to their handlers. Braces push and pop a TState holding
 * character and paragraph properties and the current destination, so formatting set inside a group
 * ends with it. Text collects as undecoded 8-bit bytes, which FlushBytes decodes per code page,
 * and as Unicode in m_PendingText; FlushText inserts that text with the current CharFormat before
 * any formatting change or group boundary. The font and colour tables fill m_Fonts and m_Colours,
 * which CharFormat and CodePageOfCurrentFont consult for later text.
 */
#include "windowing/qvrtfreader.h"

#include "foundation/qvtextdecoding.h"

#include <QFont>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace {

// Nesting deeper than this is not a real document; deeper groups are read as flat text.
constexpr std::size_t kMaxDepth = 256;
// Lengths in RTF are twips (1/1440 inch); the document's are pixels at 96 per inch.
constexpr double kTwipsPerPixel = 15.0;

// A length from the file, within what a page can hold. Qt's layout never finishes a paragraph
// whose line height or spacing is millions of pixels, and an intro text must never freeze the
// program.
int Length(int twips, int lowest) {
    // Clamps to lowest..kMaxTwips; lowest is 0 for margins and -kMaxTwips where a negative value
    // has meaning. Example: \sb999999 becomes 14400 twips, which BlockFormat turns into 960
    // pixels.
    return std::clamp(twips, lowest, CQvRtfReader::kMaxTwips);
}

// Destinations whose content is not part of the visible text.
const std::unordered_set<std::string>& SkippedDestinations() {
    // Consulted only for the first control word of a group; the same word appearing later in a
    // group is handled like any other control word.
    static const std::unordered_set<std::string> words = {
        "annotation", "author",       "bkmkend",
        "bkmkstart",  "buptim",       "colorschememapping",
        "comment",    "creatim",      "datastore",
        "docvar",     "doccomm",      "filetbl",
        "fldinst",    "footer",       "footerf",
        "footerl",    "footerr",      "footnote",
        "generator",  "header",       "headerf",
        "headerl",    "headerr",      "info",
        "keywords",   "latentstyles", "listoverridetable",
        "listtable",  "nonshppict",   "object",
        "operator",   "pgdsctbl",     "pict",
        "printim",    "private",      "revtim",
        "revtbl",     "rsidtbl",      "stylesheet",
        "subject",    "tc",           "themedata",
        "title",      "txe",          "userprops",
        "xe",         "xmlnstbl",
    };
    return words;
}

// Characters some writers spell as words.
const std::unordered_map<std::string, char16_t>& SymbolWords() {
    // Values are UTF-16 units passed to TextChar; tab and cell both become a tab character, and
    // line becomes U+2028, which QTextDocument lays out as a line break inside the paragraph.
    static const std::unordered_map<std::string, char16_t> words = {
        {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
        {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"tab", u'\t'},      {"cell", u'\t'},
        {"line", 0x2028},
    };
    return words;
}

// The code page a font's character set stands for (0 and 1: the document's own).
int CodePageOfCharset(int charset, int ansiCodePage) {
    // Any charset not listed here also gets ansiCodePage, so an unknown number decodes as the
    // document's default instead of failing.
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return ansiCodePage;
    }
}

QByteArray CodecName(int codePage) {
    // Turns a code page number into a codec name for QStringDecoder: 1251 gives windows-1251, 437
    // gives IBM437.
    switch (codePage) {
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 950:
        return "Big5";
    case 10000:
        return "macintosh";
    case 437:
    case 850:
    case 852:
    case 866:
        return "IBM" + QByteArray::number(codePage);
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

QString DecodeBytes(const std::string& bytes, int codePage) {
    QStringDecoder decoder(CodecName(codePage).constData());
    // An unknown codec name, such as one built from an unusual \ansicpg value, falls back to
    // windows-1252.
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252");
    if (!decoder.isValid()) // a Qt without codecs: the bytes as Windows-1252 through our own table
        return QString::fromStdString(DecodeText(bytes));
    // The whole byte run is decoded in one call, so a two-byte character written as two
    // consecutive \'hh escapes comes out as one character.
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace

void CQvRtfReader::Reset() {
    // Clears the parse state and the tables of the previous read, so one reader can be reused for
    // several reads.
    m_State = TState();
    m_Stack.clear();
    m_GroupStart = false;
    m_Ignorable = false;
    m_SkipChars = 0;
    m_DefaultFont = 0;
    m_AnsiCodePage = 1252;
    m_Fonts.clear();
    m_PendingFont = TFont();
    m_HavePendingFont = false;
    m_FontNames.clear();
    m_Colours.clear();
    m_Red = m_Green = m_Blue = -1;
    m_PendingBytes.clear();
    m_PendingText.clear();
    m_HighSurrogate = 0;
}

bool CQvRtfReader::Read(std::string_view rtf, QTextDocument& document) {
    Reset();
    // The document is cleared even when the input turns out not to be RTF.
    document.clear();
    m_Cursor = QTextCursor(&document);

    std::size_t i = 0;
    // Leading whitespace may precede the {\rtf signature; anything else makes the input plain
    // text, decoded by DecodeText.
    while (i < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[i])))
        ++i;
    if (rtf.substr(i, 5) != "{\\rtf") {
        document.setPlainText(QString::fromStdString(DecodeText(rtf)));
        // The cursor is released so the reader keeps no handle into the document after returning.
        m_Cursor = QTextCursor();
        return false;
    }

    while (i < rtf.size()) {
        const char c = rtf[i];
        if (c == '{') {
            FlushText();
            // Beyond kMaxDepth nothing is pushed, which keeps the stack bounded; a deeper group's
            // formatting changes then apply to the enclosing state.
            if (m_Stack.size() < kMaxDepth)
                m_Stack.push_back(m_State);
            m_GroupStart = true;
            m_Ignorable = false;
            m_SkipChars = 0;
            ++i;
        } else if (c == '}') {
            FlushText();
            // A table entry's group commits its pending font name, or drops partial text, before
            // the outer state and destination are restored.
            if (m_State.destination == EDestination::FontTable ||
                m_State.destination == EDestination::ColourTable)
                EndOfGroupInTable();
            // An unmatched closing brace leaves the state as it is instead of failing the read.
            if (!m_Stack.empty()) {
                m_State = m_Stack.back();
                m_Stack.pop_back();
            }
            m_GroupStart = false;
            m_Ignorable = false;
            m_SkipChars = 0;
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i >= rtf.size())
                break;
            if (std::isalpha(static_cast<unsigned char>(rtf[i]))) {
                std::string word;
                // Words are capped at 32 letters; any further letters are read afterwards as
                // ordinary text.
                while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i])) &&
                       word.size() < 32)
                    word += rtf[i++];
                bool negative = false;
                bool hasParam = false;
                long long param = 0;
                if (i < rtf.size() && rtf[i] == '-') {
                    negative = true;
                    ++i;
                }
                while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
                    hasParam = true;
                    // Further digits are consumed but ignored, so the parameter stays at most
                    // 999999999 and fits in int; values such as \fs99999999999 are then clamped by
                    // the handlers.
                    if (param < 100000000)
                        param = param * 10 + (rtf[i] - '0');
                    ++i;
                }
                // One space after a control word is its delimiter, not text.
                if (i < rtf.size() && rtf[i] == ' ')
                    ++i;
                const int value = static_cast<int>(negative ? -param : param);
                if (word == "bin" && hasParam) {
                    // Binary data: skip it whole.
                    const std::size_t skip = value > 0 ? static_cast<std::size_t>(value) : 0;
                    i = skip > rtf.size() - i ? rtf.size() : i + skip;
                    m_GroupStart = false;
                    continue;
                }
                if (m_SkipChars > 0) {
                    --m_SkipChars;
                    m_GroupStart = false;
                    continue;
                }
                ControlWord(word, hasParam, value);
            } else if (rtf[i] == '\'') {
                ++i;
                int byte = 0;
                int digits = 0;
                // Exactly two hex digits make a byte; a shorter escape such as \'4 is consumed and
                // dropped.
                while (digits < 2 && i < rtf.size() &&
                       std::isxdigit(static_cast<unsigned char>(rtf[i]))) {
                    const char h =
                        static_cast<char>(std::tolower(static_cast<unsigned char>(rtf[i])));
                    byte = byte * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
                    ++digits;
                    ++i;
                }
                m_GroupStart = false;
                // The byte goes through TextByte so it is decoded in the current font's code page
                // along with neighbouring bytes.
                if (digits == 2)
                    TextByte(static_cast<char>(byte));
            } else {
                const char symbol = rtf[i++];
                ControlSymbol(symbol);
            }
        } else if (c == '\r' || c == '\n') {
            // Line breaks in the RTF source are layout of the file only; paragraphs come from \par
            // or a backslash before a newline.
            ++i;
        } else {
            m_GroupStart = false;
            TextByte(c);
            ++i;
        }
    }

    FlushText();
    // Input cut off inside the font table still commits its last entry.
    if (m_HavePendingFont)
        EndOfGroupInTable();
    // The last paragraph receives its properties here, as EndParagraph gives them to earlier ones.
    m_Cursor.setBlockFormat(BlockFormat());
    if (m_Cursor.block().length() <= 1)
        m_Cursor.setBlockCharFormat(CharFormat());
    m_Cursor = QTextCursor();
    return true;
}

bool CQvRtfReader::StartDestination(const std::string& word) {
    // Called only for a group's first control word. Font and colour tables are parsed; listed
    // words, and any word after \*, switch the group to Skip, which its closing brace undoes by
    // restoring the pushed state.
    if (word == "fonttbl") {
        m_State.destination = EDestination::FontTable;
        return true;
    }
    if (word == "colortbl") {
        m_State.destination = EDestination::ColourTable;
        // Channels start unset, so an entry with no \red, \green or \blue gives an invalid,
        // automatic colour at its semicolon.
        m_Red = m_Green = m_Blue = -1;
        return true;
    }
    if (m_Ignorable || SkippedDestinations().count(word)) {
        m_State.destination = EDestination::Skip;
        return true;
    }
    return false;
}

void CQvRtfReader::ControlSymbol(char symbol) {
    const bool wasGroupStart = m_GroupStart;
    m_GroupStart = false;
    switch (symbol) {
    case '*':
        m_Ignorable = true;
        // \* keeps the group-start flag, so in {\*\word ...} the word still counts as the group's
        // first and can name a destination.
        m_GroupStart = wasGroupStart;
        return;
    case '\\':
    case '{':
    case '}':
        // Escaped braces and backslashes are literal bytes, decoded like other text.
        TextByte(symbol);
        return;
    case '~':
        // \~ is a non-breaking space and \_ a non-breaking hyphen, both given directly as Unicode.
        TextChar(QChar(0x00A0));
        return;
    case '_':
        TextChar(QChar(0x2011));
        return;
    case '\r':
    case '\n':
        // A backslash before a line break ends a paragraph, but only in text.
        if (m_State.destination == EDestination::Text)
            EndParagraph();
        return;
    default: // \- (optional hyphen), \| and \: (index entries): nothing to show
        return;
    }
}

void CQvRtfReader::ControlWord(const std::string& word, bool hasParam, int param) {
    // The group-start flag is consumed by this word, so only the first word can open a
    // destination; an unrecognised first word is handled like any other.
    const bool first = m_GroupStart;
    m_GroupStart = false;
    if (first && StartDestination(word)) {
        m_Ignorable = false;
        return;
    }
    // \* applies only to the word right after it.
    m_Ignorable = false;

    switch (m_State.destination) {
    case EDestination::Skip:
        return;
    case EDestination::FontTable:
        FontTableWord(word, hasParam, param);
        return;
    case EDestination::ColourTable:
        ColourTableWord(word, param);
        return;
    case EDestination::Text:
        break;
    }

    TCharProps& ch = m_State.chars;
    TParaProps& para = m_State.para;
    // A flag word without a parameter or with a nonzero one turns on; \b0 turns bold off.
    const bool on = !hasParam || param != 0;

    if (const auto symbol = SymbolWords().find(word); symbol != SymbolWords().end()) {
        TextChar(QChar(symbol->second));
        return;
    }
    if (word == "par" || word == "page" || word == "row" || word == "sect") {
        EndParagraph();
        return;
    }
    if (word == "u" && hasParam) {
        const char16_t unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
        TextChar(QChar(unit));
        // The next unicodeSkip characters, whether bytes, \'hh escapes or control words, are the
        // fallback and are skipped.
        m_SkipChars = m_State.unicodeSkip;
        return;
    }

    // Everything below changes the formatting: text so far keeps the formatting it had.
    FlushText();
    if (word == "rtf" || word == "ansi") {
        // the defaults
    } else if (word == "ansicpg" && hasParam && param > 0) {
        m_AnsiCodePage = param;
    } else if (word == "mac") {
        m_AnsiCodePage = 10000;
    } else if (word == "pc") {
        m_AnsiCodePage = 437;
    } else if (word == "pca") {
        m_AnsiCodePage = 850;
    } else if (word == "deff" && hasParam) {
        m_DefaultFont = param;
    } else if (word == "uc" && hasParam && param >= 0) {
        m_State.unicodeSkip = param;
    } else if (word == "plain") {
        // \plain resets the font to -1, which means the \deff font.
        ch = TCharProps();
    } else if (word == "pard") {
        para = TParaProps();
    } else if (word == "f" && hasParam) {
        ch.font = param;
    } else if (word == "fs" && hasParam && param > 0) {
        // The cap keeps a huge \fs from making a giant font; \fs24 gives 12 points in CharFormat.
        ch.halfPoints = std::min(param, kMaxHalfPoints);
    } else if (word == "b") {
        ch.bold = on;
    } else if (word == "i") {
        ch.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "ulth" ||
               word == "uldash") {
        ch.underline = on;
    } else if (word == "ulnone") {
        ch.underline = false;
    } else if (word == "strike" || word == "striked") {
        ch.strike = on;
    } else if (word == "cf" && hasParam) {
        // An index into m_Colours; index 0 and indices outside the table leave the control's
        // default colour.
        ch.colour = param;
    } else if ((word == "highlight" || word == "cb" || word == "chcbpat") && hasParam) {
        ch.background = param;
    } else if (word == "super") {
        ch.vertical = on ? 1 : 0;
    } else if (word == "sub") {
        ch.vertical = on ? -1 : 0;
    } else if (word == "nosupersub") {
        ch.vertical = 0;
    } else if (word == "ql") {
        para.alignment = Qt::AlignLeft;
    } else if (word == "qc") {
        para.alignment = Qt::AlignHCenter;
    } else if (word == "qr") {
        para.alignment = Qt::AlignRight;
    } else if (word == "qj" || word == "qd") {
        para.alignment = Qt::AlignJustify;
    } else if (word == "li" && hasParam) {
        // Indents and spacing are kept in twips and turned into pixels only in BlockFormat.
        para.leftTwips = Length(param, 0);
    } else if (word == "ri" && hasParam) {
        para.rightTwips = Length(param, 0);
    } else if (word == "fi" && hasParam) {
        // A first-line indent may be negative, as for a hanging indent, so its lower bound is
        // -kMaxTwips.
        para.firstTwips = Length(param, -kMaxTwips);
    } else if (word == "sb" && hasParam) {
        para.beforeTwips = Length(param, 0);
    } else if (word == "sa" && hasParam) {
        para.afterTwips = Length(param, 0);
    } else if (word == "sl" && hasParam) {
        // A negative \sl means an exact line height and a positive one a minimum; BlockFormat
        // applies the sign.
        para.lineSpacing = Length(param, -kMaxTwips);
    } else if (word == "slmult" && hasParam) {
        // Only \slmult1 makes a positive \sl a multiple of single spacing, with 240 as single.
        para.lineMultiple = param == 1;
    }
}

void CQvRtfReader::FontTableWord(const std::string& word, bool hasParam, int param) {
    // Each \fN starts a new entry; an earlier entry whose name arrived without a semicolon is
    // committed first, and one without a name is dropped.
    if (word == "f" && hasParam) {
        if (m_HavePendingFont && !m_PendingFont.name.trimmed().isEmpty())
            EndOfGroupInTable();
        m_PendingFont = TFont();
        m_PendingFont.index = param;
        m_HavePendingFont = true;
    } else if (word == "fcharset" && hasParam) {
        m_PendingFont.charset = param;
    }
}

void CQvRtfReader::ColourTableWord(const std::string& word, int param) {
    // Components are clamped to 0..255; a colour word without digits gives 0.
    const int value = std::clamp(param, 0, 255);
    if (word == "red")
        m_Red = value;
    else if (word == "green")
        m_Green = value;
    else if (word == "blue")
        m_Blue = value;
}

void CQvRtfReader::EndOfGroupInTable() {
    if (m_State.destination == EDestination::FontTable && m_HavePendingFont) {
        // A font entry without its closing semicolon still counts.
        FlushBytes();
        // The name bytes were gathered in the document's code page and are decoded here; a
        // nameless entry is not added, so m_Fonts and m_FontNames stay parallel.
        const QString name = m_PendingText.trimmed();
        m_PendingText.clear();
        if (!name.isEmpty()) {
            m_PendingFont.name = name;
            m_Fonts.push_back(m_PendingFont);
            m_FontNames.push_back(name);
        }
        m_HavePendingFont = false;
        m_PendingFont = TFont();
    }
    // In a colour table, or after a finished entry, this only discards stray text.
    m_PendingText.clear();
    m_PendingBytes.clear();
}

void CQvRtfReader::TextByte(char byte) {
    if (m_SkipChars > 0) {
        --m_SkipChars;
        return;
    }
    switch (m_State.destination) {
    case EDestination::Skip:
        return;
    case EDestination::ColourTable:
        if (byte == ';') {
            // Each semicolon ends one colour entry, so the usual leading ';' makes entry 0
            // automatic; in a partly given colour the unset channels count as 0.
            m_Colours.push_back(
                m_Red < 0 && m_Green < 0 && m_Blue < 0
                    ? QColor()
                    : QColor(std::max(m_Red, 0), std::max(m_Green, 0), std::max(m_Blue, 0)));
            m_Red = m_Green = m_Blue = -1;
        }
        return;
    case EDestination::FontTable:
        if (byte == ';') {
            EndOfGroupInTable();
            return;
        }
        if (m_HavePendingFont) {
            // Font names are decoded in the ANSI code page, not in the font's own charset.
            m_PendingCodePage = m_AnsiCodePage;
            m_PendingBytes += byte;
        }
        return;
    case EDestination::Text:
        break;
    }
    const int codePage = CodePageOfCurrentFont();
    // A run of pending bytes always shares one code page; a change flushes the bytes gathered
    // under the old one first.
    if (!m_PendingBytes.empty() && codePage != m_PendingCodePage)
        FlushBytes();
    m_PendingCodePage = codePage;
    m_PendingBytes += byte;
}

void CQvRtfReader::TextChar(QChar c) {
    if (m_State.destination != EDestination::Text)
        return;
    FlushBytes();
    // \u gives UTF-16 units; a high surrogate waits for its low half.
    if (c.isHighSurrogate()) {
        m_HighSurrogate = c.unicode();
        return;
    }
    // A low half right after a high half forms one character; any other character discards a
    // waiting high half.
    if (c.isLowSurrogate() && m_HighSurrogate) {
        m_PendingText += QChar(m_HighSurrogate);
        m_PendingText += c;
        m_HighSurrogate = 0;
        return;
    }
    m_HighSurrogate = 0;
    if (c.isSurrogate())
        return; // a lone half cannot be shown
    m_PendingText += c;
}

void CQvRtfReader::FlushBytes() {
    if (m_PendingBytes.empty())
        return;
    // Only appends to m_PendingText; FlushText decides when the text reaches the document.
    m_PendingText += DecodeBytes(m_PendingBytes, m_PendingCodePage);
    m_PendingBytes.clear();
}

void CQvRtfReader::FlushText() {
    // Outside text, pending bytes stay in place for the table handlers instead of reaching the
    // document.
    if (m_State.destination != EDestination::Text)
        return;
    FlushBytes();
    if (m_PendingText.isEmpty())
        return;
    // The text takes the formatting current at flush time, which is why formatting words flush
    // before they change it.
    m_Cursor.insertText(m_PendingText, CharFormat());
    m_PendingText.clear();
}

void CQvRtfReader::EndParagraph() {
    FlushText();
    // The paragraph takes the properties in force at its end; an empty one is as high as the
    // character formatting at its mark.
    m_Cursor.setBlockFormat(BlockFormat());
    if (m_Cursor.block().length() <= 1)
        m_Cursor.setBlockCharFormat(CharFormat());
    // The new block starts with the current formats; they are set again when it ends.
    m_Cursor.insertBlock(BlockFormat(), CharFormat());
}

const CQvRtfReader::TFont* CQvRtfReader::FindFont(int index) const {
    // Linear search; if a table repeats an index, the first entry wins.
    for (const TFont& font : m_Fonts)
        if (font.index == index)
            return &font;
    return nullptr;
}

int CQvRtfReader::CodePageOfCurrentFont() const {
    // Font -1 means the \deff font.
    const TFont* font = FindFont(m_State.chars.font >= 0 ? m_State.chars.font : m_DefaultFont);
    return font ? CodePageOfCharset(font->charset, m_AnsiCodePage) : m_AnsiCodePage;
}

QTextCharFormat CQvRtfReader::CharFormat() const {
    const TCharProps& ch = m_State.chars;
    QTextCharFormat format;
    // A font index missing from the table leaves the family to the document default.
    if (const TFont* font = FindFont(ch.font >= 0 ? ch.font : m_DefaultFont))
        format.setFontFamilies(QStringList{font->name});
    // Half-points to points: halfPoints 24 gives 12 points.
    format.setFontPointSize(ch.halfPoints / 2.0);
    format.setFontWeight(ch.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(ch.italic);
    format.setFontUnderline(ch.underline);
    format.setFontStrikeOut(ch.strike);
    // Index 0 is never used, so \cf0 means the default colour even when entry 0 holds a colour.
    if (ch.colour > 0 && ch.colour < static_cast<int>(m_Colours.size()) &&
        m_Colours[ch.colour].isValid())
        format.setForeground(m_Colours[ch.colour]);
    if (ch.background > 0 && ch.background < static_cast<int>(m_Colours.size()) &&
        m_Colours[ch.background].isValid())
        format.setBackground(m_Colours[ch.background]);
    if (ch.vertical > 0)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (ch.vertical < 0)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return format;
}

QTextBlockFormat CQvRtfReader::BlockFormat() const {
    const TParaProps& para = m_State.para;
    QTextBlockFormat format;
    format.setAlignment(para.alignment);
    // Twips to pixels: \li720 gives 720 / 15 = 48 pixels.
    format.setLeftMargin(para.leftTwips / kTwipsPerPixel);
    format.setRightMargin(para.rightTwips / kTwipsPerPixel);
    format.setTextIndent(para.firstTwips / kTwipsPerPixel);
    format.setTopMargin(para.beforeTwips / kTwipsPerPixel);
    format.setBottomMargin(para.afterTwips / kTwipsPerPixel);
    if (para.lineSpacing != 0) {
        // Proportional height is a percentage: \sl360\slmult1 gives 360 * 100 / 240 = 150 percent.
        if (para.lineMultiple && para.lineSpacing > 0)
            format.setLineHeight(para.lineSpacing * 100.0 / 240.0,
                                 QTextBlockFormat::ProportionalHeight);
        else if (para.lineSpacing > 0)
            format.setLineHeight(para.lineSpacing / kTwipsPerPixel,
                                 QTextBlockFormat::MinimumHeight);
        else
            format.setLineHeight(-para.lineSpacing / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
    }
    return format;
}
