/*
 * Bounds the work that a description can cause before it is parsed and laid out. prepare() decides
 * once whether the text is markup, takes the image tags out, cuts the rest to a head and last puts
 * break opportunities into long runs. The steps over markup share tagEnd(), so a tag has the same
 * bounds in each of them. Nothing is kept between calls.
 */
#include "DescriptionText.h"

#include <QTextDocument>

namespace
{
// U+200B: a line may break here, and nothing shows.
const QChar kBreakOpportunity(0x200B);

bool isNameEnd(QChar c)
{
    return c.isSpace() || c == QLatin1Char('>') || c == QLatin1Char('/');
}

// Where the tag that starts at `from` (a '<') ends: the index after its '>', or
// the text's end when it is never closed.
int tagEnd(const QString& text, int from)
{
    // Null outside a quoted value. Inside one only the same quote character ends it, so the '>' in
    // alt="a>b" does not close the tag.
    QChar quote;
    for (int i = from + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return text.size();
}

bool isImageTag(const QString& text, int at)
{
    return at + 4 <= text.size() && QStringView(text).mid(at + 1, 3).compare(QLatin1String("img"), Qt::CaseInsensitive) == 0
           && (at + 4 == text.size() || isNameEnd(text.at(at + 4)));
}

// The head of at most `limit` characters, cut where no tag is open.
int cutPosition(const QString& text, int limit, bool rich)
{
    // A surrogate pair is not split: when the last kept unit would be the first half of one, the
    // head is one shorter.
    if (!rich)
        return limit > 0 && text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('<')) {
            const int end = tagEnd(text, i);
            // A tag that crosses the limit goes as a whole: with limit 10 and a tag over 8 to 12,
            // the head is 8 long. A tag that is never closed reaches to the text's end and is
            // dropped the same way.
            if (end > limit)
                return i;
            i = end;
        } else {
            if (i >= limit)
                return i;
            ++i;
        }
    }
    return text.size();
}

// Every run longer than kMaxRunChars gets a break opportunity; markup (tags and
// entities) is copied as it is and does not count.
QString withRunsBroken(const QString& text, bool rich)
{
    QString out;
    out.reserve(text.size() + text.size() / DescriptionText::kMaxRunChars + 16);
    int run = 0;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (rich && c == QLatin1Char('<')) {
            const int end = tagEnd(text, i);
            out.append(QStringView(text).mid(i, end - i));
            i = end;
            continue;
        }
        // A run of 130 letters gets its breaks before the 65th and the 129th. When the 65th is the
        // second half of a pair or a combining mark, the break waits for the next character that
        // is neither.
        if (c.isSpace() || c == kBreakOpportunity) {
            run = 0;
        } else if (++run > DescriptionText::kMaxRunChars && !c.isLowSurrogate() && !c.isMark()) {
            out.append(kBreakOpportunity);
            run = 1;
        }
        if (rich && c == QLatin1Char('&')) {
            // An entity is one character of the run.
            int end = i + 1;
            while (end < text.size() && end - i <= 10 && text.at(end) != QLatin1Char(';') && !text.at(end).isSpace()
                   && text.at(end) != QLatin1Char('<'))
                ++end;
            if (end < text.size() && text.at(end) == QLatin1Char(';')) {
                out.append(QStringView(text).mid(i, end + 1 - i));
                i = end + 1;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}
} // namespace

namespace DescriptionText
{
QString withoutImages(const QString& html)
{
    QString out;
    int copied = 0;
    int i = html.indexOf(QLatin1Char('<'));
    while (i >= 0) {
        const int end = tagEnd(html, i);
        if (isImageTag(html, i)) {
            if (out.isNull())
                out.reserve(html.size());
            out.append(QStringView(html).mid(copied, i - copied));
            copied = end;
        }
        i = html.indexOf(QLatin1Char('<'), end);
    }
    if (copied == 0)
        return html;
    out.append(QStringView(html).mid(copied));
    return out;
}

Prepared prepare(const QString& description)
{
    Prepared prepared;
    prepared.rich = Qt::mightBeRichText(description);
    // Images go before the length is taken, so picture data inlined in a tag uses up none of the
    // limit.
    QString text = prepared.rich ? withoutImages(description) : description;
    prepared.fullLength = text.size();
    if (text.size() > kMaxShownChars) {
        text.truncate(cutPosition(text, kMaxShownChars, prepared.rich));
        prepared.cut = true;
    }
    // Comes last, so that the inserted characters count neither toward the limit nor in
    // fullLength.
    prepared.text = withRunsBroken(text, prepared.rich);
    return prepared;
}

QString cutNote(const Prepared& prepared)
{
    return QStringLiteral("[The description is long: only its first %1 of %2 characters are shown.]")
        .arg(kMaxShownChars)
        .arg(prepared.fullLength);
}
} // namespace DescriptionText
