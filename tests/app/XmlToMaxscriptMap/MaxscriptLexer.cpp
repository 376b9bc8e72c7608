/*
 * Splits MAXScript text into tokens with line numbers, collects error texts, and answers questions
 * about struct members from the tokens. lexMaxscript() makes one pass from left to right, trying
 * longer forms before the shorter ones they begin with, so the order of its tests matters. Most
 * errors are recorded and the scan goes on, but an unterminated comment or string ends it. The
 * other two methods read only the finished tokens: structMembers() gathers what the structs
 * declare, and such a table, from one script or several, is what undefinedMembers() checks member
 * accesses against.
 */
#include "MaxscriptLexer.h"

#include <QHash>

namespace {

// QChar::isLetter() covers all Unicode letters, so an accented letter may start an identifier too.
bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Whatever is not "(" or "[" is answered with "}", so callers must pass an opening bracket.
QChar closing(QChar open)
{
    return open == QLatin1Char('(') ? QLatin1Char(')')
         : open == QLatin1Char('[') ? QLatin1Char(']')
                                    : QLatin1Char('}');
}

} // namespace

// Tokens found before an early stop are kept, so a caller has to look at errors to know whether
// the list is complete.
MaxscriptLex lexMaxscript(const QString &s)
{
    MaxscriptLex out;
    // Used as a stack. "#(" is pushed as a plain "(" so that ")" closes it.
    QVector<QPair<QChar, int>> open;  // bracket and line
    int line = 1;
    int i = 0;
    const int n = s.size();
    // Reports the line reached so far. The message is filled in last, so a percent sign in it is
    // not taken for a place marker.
    auto error = [&](const QString &what) { out.errors << QStringLiteral("line %1: %2").arg(line).arg(what); };
    // The line is passed in because a string that runs over several lines is recorded at the line
    // where it starts.
    auto add = [&](MaxscriptToken::Kind kind, const QString &text, int atLine) {
        out.tokens.append({kind, text, atLine});
    };

    while (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\n')) { ++line; ++i; continue; }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')) { ++i; continue; }
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) { error(QStringLiteral("control character %1").arg(c.unicode())); ++i; continue; }
        // Has to come before the operators, or "--" would become two minus tokens. The line end is
        // left for the main loop to count.
        if (s.midRef(i, 2) == QLatin1String("--")) {
            while (i < n && s.at(i) != QLatin1Char('\n')) ++i;
            continue;
        }
        if (s.midRef(i, 2) == QLatin1String("/*")) {
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) { error(QStringLiteral("unterminated comment")); break; }
            line += s.midRef(i, end - i).count(QLatin1Char('\n'));
            i = end + 2;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            // line continuation: only spaces may follow up to the line end
            int j = i + 1;
            while (j < n && (s.at(j) == QLatin1Char(' ') || s.at(j) == QLatin1Char('\t') || s.at(j) == QLatin1Char('\r'))) ++j;
            if (j < n && s.at(j) != QLatin1Char('\n')) error(QStringLiteral("stray backslash"));
            // After a proper continuation this is the line end, which the main loop counts; after
            // a stray backslash it is the next character to scan.
            i = j;
            continue;
        }
        if (c == QLatin1Char('@') && i + 1 < n && s.at(i + 1) == QLatin1Char('"')) {
            const int start = line;
            const int end = s.indexOf(QLatin1Char('"'), i + 2);
            if (end < 0) { error(QStringLiteral("unterminated verbatim string")); break; }
            const QString value = s.mid(i + 2, end - i - 2);
            if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
                error(QStringLiteral("line break inside a verbatim string"));
            line += value.count(QLatin1Char('\n'));
            add(MaxscriptToken::Verbatim, value, start);
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const int start = line;
            QString value;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = s.at(i);
                if (d == QLatin1Char('"')) { closed = true; ++i; break; }
                // The break is reported on the line it ends, and only then is the line counted.
                // The string goes on and keeps the break in its value.
                if (d == QLatin1Char('\n')) { error(QStringLiteral("line break inside a string")); ++line; }
                if (d == QLatin1Char('\\')) {
                    // A backslash as the very last character leaves closed false, so the string is
                    // reported as unterminated.
                    if (i + 1 >= n) break;
                    const QChar e = s.at(i + 1);
                    switch (e.unicode()) {
                    case '"': value += QLatin1Char('"'); break;
                    case '\\': value += QLatin1Char('\\'); break;
                    case 'n': value += QLatin1Char('\n'); break;
                    case 'r': value += QLatin1Char('\r'); break;
                    case 't': value += QLatin1Char('\t'); break;
                    // These keep their backslash, so the value still tells an escaped "*" from a
                    // bare one.
                    case '*': case '?': case '%': value += QLatin1Char('\\'); value += e; break;
                    // Neither the backslash nor the character after it goes into the value.
                    default: error(QStringLiteral("unknown escape \\%1").arg(e)); break;
                    }
                    i += 2;
                    continue;
                }
                value += d;
                ++i;
            }
            if (!closed) { error(QStringLiteral("unterminated string")); break; }
            add(MaxscriptToken::String, value, start);
            continue;
        }
        if (c == QLatin1Char('#') && i + 1 < n && s.at(i + 1) == QLatin1Char('(')) {
            open.append({QLatin1Char('('), line});
            add(MaxscriptToken::Open, QStringLiteral("#("), line);
            i += 2;
            continue;
        }
        // The token text keeps its "#", which also sets it apart from an identifier of the same
        // spelling.
        if (c == QLatin1Char('#') && i + 1 < n && isIdentStart(s.at(i + 1))) {
            int j = i + 1;
            while (j < n && isIdentPart(s.at(j))) ++j;
            add(MaxscriptToken::Name, s.mid(i, j - i), line);
            i = j;
            continue;
        }
        if (isIdentStart(c)) {
            int j = i;
            while (j < n && isIdentPart(s.at(j))) ++j;
            add(MaxscriptToken::Identifier, s.mid(i, j - i), line);
            i = j;
            continue;
        }
        // A leading dot starts a number only at the beginning, after punctuation or after an
        // opening bracket. In "x = .5" it gives the number .5, while in "p.5" the dot is
        // punctuation and 5 follows by itself.
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s.at(i + 1).isDigit()
                            && (out.tokens.isEmpty() || out.tokens.last().kind == MaxscriptToken::Punct
                                || out.tokens.last().kind == MaxscriptToken::Open))) {
            int j = i;
            while (j < n && s.at(j).isDigit()) ++j;
            if (j < n && s.at(j) == QLatin1Char('.')) { ++j; while (j < n && s.at(j).isDigit()) ++j; }
            if (j < n && (s.at(j) == QLatin1Char('e') || s.at(j) == QLatin1Char('E'))) {
                // k looks ahead and j moves only if a digit follows. "2e-3" is one number; in
                // "2em" j stays on the "e", so the number is reported as malformed and "em" is
                // scanned next as an identifier.
                int k = j + 1;
                if (k < n && (s.at(k) == QLatin1Char('+') || s.at(k) == QLatin1Char('-'))) ++k;
                if (k < n && s.at(k).isDigit()) { j = k; while (j < n && s.at(j).isDigit()) ++j; }
            }
            if (j < n && isIdentStart(s.at(j))) error(QStringLiteral("malformed number"));
            add(MaxscriptToken::Number, s.mid(i, j - i), line);
            i = j;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            open.append({c, line});
            add(MaxscriptToken::Open, QString(c), line);
            ++i;
            continue;
        }
        if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (open.isEmpty())
                error(QStringLiteral("'%1' closes nothing").arg(c));
            else if (closing(open.last().first) != c)
                error(QStringLiteral("'%1' closes '%2' of line %3").arg(c).arg(open.last().first).arg(open.last().second));
            // Removed even when the kinds differ, so "(a]" gives one error and not a second one
            // for an unclosed "(".
            if (!open.isEmpty()) open.removeLast();
            add(MaxscriptToken::Close, QString(c), line);
            ++i;
            continue;
        }
        static const QStringList twoChar = {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<="),
                                            QStringLiteral(">="), QStringLiteral("+="), QStringLiteral("-="),
                                            QStringLiteral("*="), QStringLiteral("/=")};
        // Tried before the single characters, or ">=" would split in two. At the end of the text
        // mid() returns one character, which matches no pair.
        const QString pair = s.mid(i, 2);
        if (twoChar.contains(pair)) { add(MaxscriptToken::Punct, pair, line); i += 2; continue; }
        static const QString single = QStringLiteral("+-*/=<>.,:;&^$");
        if (single.contains(c)) { add(MaxscriptToken::Punct, QString(c), line); ++i; continue; }
        error(QStringLiteral("unexpected character '%1'").arg(c));
        ++i;
    }
    // Also runs after an early stop, so an unterminated string inside brackets reports those
    // brackets as well. These errors come last, whatever their line.
    for (const auto &o : open)
        out.errors << QStringLiteral("line %1: '%2' is never closed").arg(o.second).arg(o.first);
    return out;
}

// Looks for the tokens "struct", a name and "(", then walks to the matching bracket. "struct P (x,
// y = 2, fn f a = (a))" gives P the members x and y: neither fn nor the name after it is taken.
QHash<QString, QSet<QString>> MaxscriptLex::structMembers() const
{
    QHash<QString, QSet<QString>> result;
    for (int t = 0; t + 2 < tokens.size(); ++t) {
        if (tokens[t].kind != MaxscriptToken::Identifier || tokens[t].text.compare(QLatin1String("struct"), Qt::CaseInsensitive) != 0)
            continue;
        const QString name = tokens[t + 1].text;
        if (tokens[t + 2].text != QLatin1String("("))
            continue;
        QSet<QString> members;
        int depth = 0;
        // Starts on the opening bracket itself, so depth is 1 before the first member. Commas
        // inside a nested bracket, as in a default value #(1, 2), stand at depth 2 and start no
        // member.
        for (int k = t + 2; k < tokens.size(); ++k) {
            const MaxscriptToken &tok = tokens[k];
            if (tok.kind == MaxscriptToken::Open) { ++depth; continue; }
            if (tok.kind == MaxscriptToken::Close) { if (--depth == 0) break; continue; }
            // A member stands right after the opening bracket or a comma at depth 1.
            if (depth == 1 && tok.kind == MaxscriptToken::Identifier
                && (tokens[k - 1].text == QLatin1String("(") || tokens[k - 1].text == QLatin1String(","))
                && tok.text.compare(QLatin1String("on"), Qt::CaseInsensitive) != 0
                && tok.text.compare(QLatin1String("fn"), Qt::CaseInsensitive) != 0)
                members.insert(tok.text);
        }
        // A later struct of the same name replaces the earlier set; the two are not merged.
        result.insert(name, members);
    }
    return result;
}

// The type of the object before the dot is not known here, so a member counts as defined if any
// struct in the table has it. Each use is listed with its line, repeated ones too.
QStringList MaxscriptLex::undefinedMembers(const QHash<QString, QSet<QString>> &definitions) const
{
    // Held in lower case, since the names are compared without regard to case.
    QSet<QString> known;
    for (const QSet<QString> &members : definitions)
        for (const QString &member : members)
            known.insert(member.toLower());
    QStringList missing;
    for (int t = 1; t < tokens.size(); ++t) {
        const MaxscriptToken &tok = tokens[t];
        // Only names that start with "kiv" are checked, so a dot followed by another name is never
        // reported.
        if (tok.kind == MaxscriptToken::Identifier && tokens[t - 1].text == QLatin1String(".")
            && tok.text.startsWith(QLatin1String("kiv"), Qt::CaseInsensitive) && !known.contains(tok.text.toLower()))
            missing << QStringLiteral("line %1: %2").arg(tok.line).arg(tok.text);
    }
    return missing;
}
