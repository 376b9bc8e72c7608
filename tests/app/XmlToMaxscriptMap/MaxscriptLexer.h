#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// A small MAXScript lexer for checking generated scripts without 3ds Max:
// strings and verbatim strings close, comments close, brackets balance, and
// every "kiv" member read through "." is one that a struct of the script
// defines. It knows the lexical grammar only, not the meaning.
struct MaxscriptToken
{
    enum Kind { Identifier, Number, String, Verbatim, Name, Punct, Open, Close };
    Kind kind;
    QString text;  // identifier, punctuation or bracket as written; a string's decoded value
    int line;
};

struct MaxscriptLex
{
    QVector<MaxscriptToken> tokens;
    QStringList errors;  // empty: the text is lexically sound

    // Members of every struct definition, by struct name.
    QHash<QString, QSet<QString>> structMembers() const;
    // "kiv..." identifiers used after "." that no struct of `definitions` declares.
    QStringList undefinedMembers(const QHash<QString, QSet<QString>> &definitions) const;
};

MaxscriptLex lexMaxscript(const QString &script);
