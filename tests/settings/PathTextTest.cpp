// Exact path texts: any bytes come back as they were; display texts show
// what is not UTF-8 as replacement characters.

#include "settings/PathText.h"

#include <gtest/gtest.h>

namespace {
TEST(PathTextTest, BytesComeBackExactly)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString display;
    };
    const Case cases[] = {
        { "ASCII", "/home/anne", "/home/anne" },
        { "UTF-8", "/home/anne/\xC3\xA9t\xC3\xA9", QString::fromUtf8("/home/anne/été") },
        { "four-byte UTF-8", "/x/\xF0\x9F\x93\xB7", QString::fromUtf8("/x/📷") },
        { "Latin-1", "/caf\xE9", QString::fromUtf8("/caf\uFFFD") },
        { "truncated sequence at the end", "/a\xC3", QString::fromUtf8("/a\uFFFD") },
        { "overlong slash", "/\xC0\xAF", QString::fromUtf8("/\uFFFD\uFFFD") },
        { "encoded surrogate", "/\xED\xA0\x80", QString::fromUtf8("/\uFFFD\uFFFD\uFFFD") },
        { "byte FF", QByteArray("\xFF/\xFF", 3), QString::fromUtf8("\uFFFD/\uFFFD") },
        { "empty", "", "" },
    };
    for (const Case& c : cases) {
        const QString exact = PathText::FromBytes(c.bytes);
        EXPECT_EQ(PathText::ToBytes(exact), c.bytes) << c.what;
        EXPECT_EQ(PathText::ForDisplay(c.bytes), c.display) << c.what;
        EXPECT_EQ(PathText::ForDisplay(exact), c.display) << c.what;
    }
}

TEST(PathTextTest, ValidUtf8IsPlainText)
{
    const QByteArray bytes("/home/anne/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(PathText::FromBytes(bytes), QString::fromUtf8(bytes));
    EXPECT_EQ(PathText::ToBytes(QString::fromUtf8("/été")), QByteArray("/\xC3\xA9t\xC3\xA9"));
}

TEST(PathTextTest, ASurrogatePairIsNotTakenForEscapes)
{
    // U+10080 is the pair D800 DC80; its low half lies in the escape range.
    const QString text = QString::fromUcs4(U"/\U00010080");
    EXPECT_EQ(PathText::ToBytes(text), text.toUtf8());
}
} // namespace
