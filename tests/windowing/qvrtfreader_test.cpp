/*
 * Tests for CQvRtfReader, which fills a QTextDocument from RTF bytes. The inputs are two sample
 * files, a table of small hand-written and damaged inputs, every prefix of the sample files,
 * non-RTF text, group-scoped formatting, the demo texts and oversized lengths. Each test makes a
 * fresh document and reader and calls Read. It then inspects the blocks, the character formats
 * found through FormatAt, and the font and colour tables the reader keeps. The tests expect Read
 * to return true for RTF input, and false for other input, which still lands in the document as
 * plain text.
 */
#include "foundation/qvtrace.h"
#include "windowing/qvrtfreader.h"

#include "windowingtesthelpers.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The formatting of the character at a position.
QTextCharFormat FormatAt(const QTextDocument& document, const QString& text) {
    // find selects the first match. If the text is missing, the cursor is null and the expectation
    // fails, naming the searched text.
    const QTextCursor found = document.find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    // A cursor's charFormat is the format of the character just before its position, so placing it
    // one past the match start gives the format of the match's first character. The const_cast is
    // only there because QTextCursor takes a non-const document.
    QTextCursor at(const_cast<QTextDocument*>(&document));
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(RtfReader, WordPadTextKeepsItsParagraphsAndFormatting) {
    QTextDocument document;
    CQvRtfReader reader;
    ASSERT_TRUE(reader.Read(WindowingFixture("wordpad.rtf"), document));

    const auto blocks = Blocks(document);
    ASSERT_EQ(blocks.size(), 4u); // three paragraphs and the empty one after the last mark
    EXPECT_EQ(blocks[0].text(), "Welkom");
    // A line break inside a paragraph becomes U+2028, the line separator, so the text stays one
    // block, and the tab is kept as a character.
    EXPECT_EQ(blocks[1].text(),
              QString("Lees de woorden hardop voor.") + QChar(0x2028) + "Tweede regel\tmet tab.");
    EXPECT_EQ(blocks[2].text(), QString("Caf") + QChar(0xE9) + " vet en code");
    EXPECT_EQ(blocks[3].text(), "");

    EXPECT_EQ(blocks[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(blocks[1].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Lengths go from twips to pixels at 15 twips per pixel: 200 twips after the paragraph give
    // about 13.33. The line height is 276/240 of single spacing, stored as the percentage 115.
    EXPECT_DOUBLE_EQ(blocks[0].blockFormat().bottomMargin(), 200 / 15.0);
    EXPECT_DOUBLE_EQ(blocks[0].blockFormat().lineHeight(), 276 * 100.0 / 240.0);

    const QTextCharFormat title = FormatAt(document, "Welkom");
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 28.0);
    EXPECT_EQ(title.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{"Calibri"});

    const QTextCharFormat body = FormatAt(document, "Lees");
    EXPECT_EQ(body.fontWeight(), QFont::Normal);
    EXPECT_DOUBLE_EQ(body.fontPointSize(), 14.0);
    EXPECT_FALSE(body.hasProperty(QTextFormat::ForegroundBrush)); // \cf0: automatic colour

    EXPECT_TRUE(FormatAt(document, "Caf").fontItalic());
    EXPECT_EQ(FormatAt(document, "vet").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatAt(document, "vet").fontItalic());
    EXPECT_FALSE(FormatAt(document, "en").fontItalic());
    EXPECT_EQ(FormatAt(document, "code").fontFamilies().toStringList(), QStringList{"Consolas"});

    // The font table keeps its entries in file order.
    EXPECT_EQ(reader.GetFonts(), (std::vector<QString>{"Calibri", "Consolas"}));
    ASSERT_EQ(reader.GetColours().size(), 3u);
    // Entry 0 of the colour table is an invalid QColor, which stands for the automatic colour that
    // \cf0 selects.
    EXPECT_FALSE(reader.GetColours()[0].isValid());
    EXPECT_EQ(reader.GetColours()[2], QColor(0, 0, 139));
}

TEST(RtfReader, LibreOfficeTextSkipsTablesInfoAndStylesAndReadsUnicode) {
    QTextDocument document;
    CQvRtfReader reader;
    ASSERT_TRUE(reader.Read(WindowingFixture("libreoffice.rtf"), document));

    const auto blocks = Blocks(document);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].text(), "Welkom");
    // The euro sign and the en dash come from Unicode escapes rather than from the code page.
    EXPECT_EQ(blocks[1].text(), QString("Caf") + QChar(0xE9) + " na " + QChar(0x20AC) + " 5 " +
                                    QChar(0x2013) + " klaar.");
    EXPECT_EQ(blocks[2].text(), "rechts");
    EXPECT_EQ(blocks[0].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(blocks[1].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(blocks[2].blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    const QTextCharFormat title = FormatAt(document, "Welkom");
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 24.0);
    EXPECT_EQ(title.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{"Liberation Sans"});

    const QTextCharFormat body = FormatAt(document, "klaar");
    EXPECT_EQ(body.fontFamilies().toStringList(), QStringList{"Liberation Serif"}); // \deff3
    EXPECT_DOUBLE_EQ(body.fontPointSize(), 12.0);

    const QTextCharFormat right = FormatAt(document, "rechts");
    EXPECT_TRUE(right.fontItalic());
    EXPECT_TRUE(right.fontUnderline());
    EXPECT_EQ(right.foreground().color(), QColor(0, 128, 0));

    // Every font table entry is kept, even unused ones, so index 3 matches the \deff3 default
    // font.
    EXPECT_EQ(reader.GetFonts().size(), 7u);
    EXPECT_EQ(reader.GetFonts()[3], "Liberation Serif");
    EXPECT_EQ(reader.GetColours().size(), 4u);
}

// One hand-written input and the plain text it must produce.
struct TextCase {
    const char* name;
    std::string rtf;
    QString text; // the document's plain text, paragraphs joined by "\n"
};

TEST(RtfReader, CharactersEscapesAndDamagedInput) {
    const TextCase cases[] = {
        {"Escapes", R"({\rtf1 a\{b\}c\\d\~e\_f\-g\par})",
         QString("a{b}c\\d") + QChar(0xA0) + "e" + QChar(0x2011) + "fg\n"},
        {"UnicodeSkipsItsFallback", R"({\rtf1\uc2 x\u8364??y\uc1\u-3913?z\par})",
         QString("x") + QChar(0x20AC) + "y" + QChar(0xF0B7) + "z\n"},
        {"SurrogatePair", R"({\rtf1 \u-10179?\u-8704?\par})",
         QString::fromUcs4(U"\U0001F600") + "\n"},
        {"CyrillicFontCharset",
         R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Arial;}})"
         R"(\f1\'cf\'f0\'e8\f0 \'e9\par})",
         QString::fromUtf8("При") + QChar(0xE9) + "\n"},
        {"FieldShowsItsResult",
         R"({\rtf1 see {\field{\*\fldinst HYPERLINK "x"}{\fldrslt here}} now\par})",
         "see here now\n"},
        {"IgnorableAndPictures", R"({\rtf1 a{\*\unknown hidden}b{\pict\pngblip 89504e}c\par})",
         "abc\n"},
        {"BinaryDataSkipped", std::string("{\\rtf1 a{\\object\\bin3 {}x}b\\par}"), "ab\n"},
        {"CutOffInTheMiddle", R"({\rtf1 {\b bold text that never clo)", "bold text that never clo"},
        {"TooManyClosingBraces", R"({\rtf1 a}}}} b\par})", "a b\n"},
        {"CutInAControlWord", R"({\rtf1 a\par b\fs)", "a\nb"},
        {"CutInAHexEscape", R"({\rtf1 a\'e)", "a"},
        {"BackslashNewlineIsAParagraph", "{\\rtf1 a\\\nb}", "a\nb"},
    };
    for (const TextCase& c : cases) {
        // Names the failing case in the message.
        SCOPED_TRACE(c.name);
        QTextDocument document;
        CQvRtfReader reader;
        EXPECT_TRUE(reader.Read(c.rtf, document));
        // The raw text keeps no-break spaces; paragraphs are joined by "\n" here.
        EXPECT_EQ(document.toRawText().replace(QChar::ParagraphSeparator, '\n'), c.text);
    }
}

// Checks every prefix of each sample file, each one a possible truncation point.
TEST(RtfReader, EveryCutOfARealFileReadsWithoutLeakingMarkup) {
    // A text file cut anywhere (the loader stops at 10000 bytes) still shows only text.
    for (const char* name : {"wordpad.rtf", "libreoffice.rtf"}) {
        const std::string rtf = WindowingFixture(name);
        ASSERT_GT(rtf.size(), 100u);
        // The assertion count must not change, so no cut may raise one of the program's
        // assertions.
        const auto before = GetAssertionCount();
        // Prefixes shorter than 5 bytes cannot hold the whole "{\rtf" opening, and Read is
        // expected to succeed on every length tried.
        for (std::size_t length = 5; length <= rtf.size(); ++length) {
            QTextDocument document;
            CQvRtfReader reader;
            // ASSERT stops at the first failing length and reports it.
            ASSERT_TRUE(reader.Read(std::string_view(rtf).substr(0, length), document)) << length;
            const QString text = document.toRawText();
            ASSERT_FALSE(text.contains('\\') || text.contains('{') || text.contains('}'))
                << name << " cut at " << length << ": " << text.toStdString();
        }
        EXPECT_EQ(GetAssertionCount(), before);
    }
}

// Non-RTF input is shown as plain text. The single byte \xe9 comes out as U+00E9.
TEST(RtfReader, TextThatIsNotRtfIsShownAsPlainText) {
    QTextDocument document;
    CQvRtfReader reader;
    EXPECT_FALSE(reader.Read("Gewoon tekst\nop twee regels, caf\xe9", document));
    EXPECT_EQ(document.toPlainText(), QString("Gewoon tekst\nop twee regels, caf") + QChar(0xE9));
    // Reading empty input into the same document leaves it empty, so Read replaces what an earlier
    // call put there.
    EXPECT_FALSE(reader.Read("", document));
    EXPECT_TRUE(document.isEmpty());
}

TEST(RtfReader, FormattingScopesEndWithTheirGroupAndPlainResets) {
    QTextDocument document;
    CQvRtfReader reader;
    // \fs counts half-points, so \fs40 is 20 pt. \b and \cf1 end with their group, but the size
    // set outside it remains. \plain drops back to 12 pt. Of the two spaces after it, the first
    // only ends the control word.
    ASSERT_TRUE(reader.Read(R"({\rtf1{\colortbl;\red0\green0\blue255;}\fs40 big {\b\cf1 blue} )"
                            R"(after\plain  plain\par})",
                            document));
    EXPECT_EQ(FormatAt(document, "blue").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(document, "blue").foreground().color(), QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(FormatAt(document, "blue").fontPointSize(), 20.0);
    EXPECT_EQ(FormatAt(document, "after").fontWeight(), QFont::Normal);
    EXPECT_FALSE(FormatAt(document, "after").hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_DOUBLE_EQ(FormatAt(document, "after").fontPointSize(), 20.0);
    EXPECT_DOUBLE_EQ(FormatAt(document, "plain").fontPointSize(), 12.0);
}

// Needs ZAF_SOURCE_DIR pointing at the source tree. Each demo text must have some non-empty,
// centred paragraph.
TEST(RtfReader, EveryDemoTextReadsAsRtfWithACentredParagraph) {
    const char* root = std::getenv("ZAF_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    for (const char* experiment : {"Stroop", "PictureNaming"}) {
        for (const char* file : {"IntroductionText.rtf", "BreakText.rtf", "CompletionText.rtf"}) {
            const std::string path = std::string(root) + "/demos/" + experiment + "/" + file;
            SCOPED_TRACE(path);
            std::ifstream in(path, std::ios::binary);
            ASSERT_TRUE(in.good());
            std::stringstream bytes;
            bytes << in.rdbuf();
            QTextDocument document;
            CQvRtfReader reader;
            ASSERT_TRUE(reader.Read(bytes.str(), document));
            EXPECT_FALSE(document.toPlainText().trimmed().isEmpty());
            EXPECT_FALSE(document.toPlainText().contains('\\'));
            EXPECT_FALSE(document.toPlainText().contains('{'));
            bool centred = false;
            for (const QTextBlock& block : Blocks(document))
                centred |=
                    !block.text().isEmpty() && (block.blockFormat().alignment() & Qt::AlignHCenter);
            EXPECT_TRUE(centred);
        }
    }
}

} // namespace

// Lengths far beyond a page (a line spacing of 100 million twips, a huge space after, a huge
// negative exact spacing, a giant font) reach the document only within their range, and the
// text lays out: such values once froze the window that showed the text.
TEST(RtfReader, HugeLengthsAreHeldWithinAPageAndTheTextLaysOut) {
    // The reader's twip limit expressed in pixels, at 15 twips per pixel.
    constexpr double kMaxPixels = CQvRtfReader::kMaxTwips / 15.0;
    const char* cases[] = {
        R"({\rtf1\sl100000000 x\par y})",
        R"({\rtf1\sl-100000000 x\par y})",
        R"({\rtf1\sa999999999 x\par y\par})",
        R"({\rtf1\sb999999999\li999999999\ri999999999\fi-999999999 x\par y})",
        R"({\rtf1\slmult1\sl999999999 x\par y})",
        R"({\rtf1\fs999999999 x\par y})",
    };
    for (const char* rtf : cases) {
        SCOPED_TRACE(rtf);
        QTextDocument document;
        // A fixed width gives the layout a finite page to fill.
        document.setTextWidth(800);
        CQvRtfReader reader;
        ASSERT_TRUE(reader.Read(rtf, document));
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            // A line height may be a percentage (115 in the first sample) rather than a length, so
            // the bound is the larger of the pixel limit and 6000.
            EXPECT_LE(std::abs(format.lineHeight()), std::max(kMaxPixels, 6000.0));
            for (double length : {format.topMargin(), format.bottomMargin(), format.leftMargin(),
                                  format.rightMargin(), std::abs(format.textIndent())})
                EXPECT_LE(length, kMaxPixels);
            // The half-point limit halved is the largest point size allowed.
            EXPECT_LE(block.charFormat().fontPointSize(), CQvRtfReader::kMaxHalfPoints / 2.0);
        }
        // Laying the text out finishes, with both paragraphs on a finite page.
        const QSizeF size = document.size();
        EXPECT_GT(size.height(), 0.0);
        // Two paragraphs, each bounded by the limit in margins and line height, stay well under
        // four limits plus some slack.
        EXPECT_LT(size.height(), 4 * kMaxPixels + 2000.0);
        EXPECT_TRUE(document.toPlainText().contains("y"));
    }
}
