#pragma once

#include "Predicate.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

// Recursive-descent parser of the predicate format subset:
//
//   predicate   := and ( (OR | "||") and )*
//   and         := not ( (AND | "&&") not )*
//   not         := (NOT | "!") not | "(" predicate ")" | TRUEPREDICATE | FALSEPREDICATE | comparison
//   comparison  := [ANY | SOME | ALL | NONE] expression operator ["[" c|d|cd "]"] expression
//   operator    := == = != <> < <= =< > >= => LIKE CONTAINS BEGINSWITH ENDSWITH MATCHES IN
//   expression  := keypath | SELF | string | number | YES | NO | TRUE | FALSE | nil | NULL
//                | %@ | %d | %i | "{" [expression ("," expression)*] "}"
//
// Keywords are case-insensitive. Functions, SUBQUERY, $variables, %K and arithmetic are
// rejected. Nesting (parentheses, NOT, braces) is limited to Predicate::MaximumDepth and
// the text to Predicate::MaximumLength characters.
class PredicateParser
{
public:
    PredicateParser(const QString &text, const QVariantList &arguments);
    Predicate parse();

private:
    enum class Token {
        Invalid,
        End,
        LParen,
        RParen,
        LBrace,
        RBrace,
        LBracket,
        RBracket,
        Comma,
        Dot,
        Minus,
        Comparison, // an operator symbol; m_tokenOperator says which
        AndSymbol,
        OrSymbol,
        NotSymbol,
        Word, // identifier or keyword
        AtWord, // @count, @min, ...
        String,
        Number,
        Placeholder, // %@ %d %i
    };

    struct Error
    {
        QString message;
    };

    void advance();
    [[noreturn]] void fail(const QString &message) const;
    [[noreturn]] void failHere(const QString &what) const;
    bool atKeyword(const char *keyword) const;
    QString describeToken() const;

    void lexString(QChar quote);
    void lexNumber();

    Predicate parseOr();
    Predicate parseAnd();
    Predicate parseNot();
    Predicate parseComparison();
    Expression parseExpression();
    Expression parseKeyPath();
    Predicate::Options parseOptions();
    void enter();
    void leave() { --m_depth; }

    const QString m_text;
    const QVariantList m_arguments;
    qsizetype m_pos = 0; // next character to read
    qsizetype m_start = 0; // start of the current token
    int m_depth = 0;
    int m_nextArgument = 0;
    Token m_token = Token::End;
    QString m_tokenText;
    QVariant m_tokenValue;
    Predicate::Operator m_tokenOperator = Predicate::Operator::EqualTo;
};
