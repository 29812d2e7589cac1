#include "PredicateParser.h"

#include "platform/kvc/KeyValueCoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isIdentifierStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isIdentifierChar(QChar c)
{
    return isIdentifierStart(c) || (c >= u'0' && c <= u'9');
}
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

bool equalsKeyword(const QString &word, const char *keyword)
{
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// Words that cannot start a key path.
bool isReservedWord(const QString &word)
{
    static const char *const reserved[] = {
        "AND",
        "OR",
        "NOT",
        "ANY",
        "SOME",
        "ALL",
        "NONE",
        "LIKE",
        "IN",
        "BETWEEN",
        "CONTAINS",
        "BEGINSWITH",
        "ENDSWITH",
        "MATCHES",
        "TRUEPREDICATE",
        "FALSEPREDICATE",
    };
    return std::any_of(std::begin(reserved), std::end(reserved), [&](const char *k) { return equalsKeyword(word, k); });
}

// Expression kinds this parser refuses (they could run arbitrary code or queries).
bool isFunctionWord(const QString &word)
{
    static const char *const functions[]
        = { "SUBQUERY", "FUNCTION", "CAST", "FETCH", "FIRST", "LAST", "SIZE", "ANYKEY" };
    return std::any_of(
        std::begin(functions), std::end(functions), [&](const char *k) { return equalsKeyword(word, k); });
}

bool isJoin(const Predicate &p)
{
    return p.type() == Predicate::Type::And || p.type() == Predicate::Type::Or;
}

int constantDepth(const QVariant &v)
{
    if (!kvc::isCollection(v))
        return 0;
    int depth = 0;
    for (const QVariant &e : Expression::elements(v))
        depth = std::max(depth, constantDepth(e));
    return depth + 1;
}

// The nesting (parentheses, NOT, braces) of the canonical text of `p`, counted as the
// parser counts it, so that a predicate accepted here prints a text that parses again.
int printedDepth(const Predicate &predicate)
{
    const Predicate p = Predicate::collapsed(predicate);
    switch (p.type()) {
    case Predicate::Type::Comparison: {
        const Expression l = p.leftExpression(), r = p.rightExpression();
        return std::max(l.isConstant() ? constantDepth(l.constantValue()) : 0,
            r.isConstant() ? constantDepth(r.constantValue()) : 0);
    }
    case Predicate::Type::Not: {
        const Predicate s = Predicate::collapsed(p.subpredicates().value(0));
        return 1 + (isJoin(s) ? 1 : 0) + printedDepth(s);
    }
    case Predicate::Type::And:
    case Predicate::Type::Or: {
        int depth = 0;
        for (const Predicate &sub : p.subpredicates()) {
            const Predicate s = Predicate::collapsed(sub);
            depth = std::max(depth, (isJoin(s) ? 1 : 0) + printedDepth(s));
        }
        return depth;
    }
    default:
        return 0;
    }
}

} // namespace

PredicateParser::PredicateParser(const QString &text, const QVariantList &arguments)
    : m_text(text)
    , m_arguments(arguments)
{
}

Predicate PredicateParser::parse()
{
    if (m_text.size() > Predicate::MaximumLength)
        return Predicate::invalid(QStringLiteral("predicate text is too long (%1 characters, at most %2)")
                                      .arg(m_text.size())
                                      .arg(Predicate::MaximumLength));
    try {
        advance();
        if (m_token == Token::End)
            fail(QStringLiteral("empty predicate"));
        Predicate p = parseOr();
        if (m_token != Token::End)
            failHere(QStringLiteral("unexpected text"));
        if (printedDepth(p) > Predicate::MaximumDepth)
            fail(QStringLiteral("nesting is too deep (more than %1 levels)").arg(Predicate::MaximumDepth));
        return p;
    } catch (const Error &e) {
        return Predicate::invalid(e.message);
    }
}

void PredicateParser::fail(const QString &message) const
{
    throw Error { message };
}

void PredicateParser::failHere(const QString &what) const
{
    fail(QStringLiteral("%1 at offset %2 (%3)").arg(what).arg(m_start).arg(describeToken()));
}

QString PredicateParser::describeToken() const
{
    if (m_token == Token::End)
        return QStringLiteral("end of text");
    QString shown = m_text.mid(m_start, std::max<qsizetype>(1, std::min<qsizetype>(m_pos - m_start, 20)));
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return QStringLiteral("near \"%1\"").arg(shown);
}

bool PredicateParser::atKeyword(const char *keyword) const
{
    return m_token == Token::Word && equalsKeyword(m_tokenText, keyword);
}

void PredicateParser::enter()
{
    if (++m_depth > Predicate::MaximumDepth)
        fail(QStringLiteral("nesting is too deep (more than %1 levels)").arg(Predicate::MaximumDepth));
}

void PredicateParser::advance()
{
    const qsizetype n = m_text.size();
    while (m_pos < n && m_text.at(m_pos).isSpace())
        ++m_pos;
    m_start = m_pos;
    m_tokenText.clear();
    m_tokenValue = QVariant();
    if (m_pos >= n) {
        m_token = Token::End;
        return;
    }
    m_token = Token::Invalid; // until recognised; error messages quote the text read so far
    const QChar c = m_text.at(m_pos);
    const QChar next = m_pos + 1 < n ? m_text.at(m_pos + 1) : QChar();
    auto single = [&](Token t) {
        m_token = t;
        ++m_pos;
    };
    auto comparison = [&](Predicate::Operator op, int length) {
        m_token = Token::Comparison;
        m_tokenOperator = op;
        m_pos += length;
    };
    using Op = Predicate::Operator;
    switch (c.unicode()) {
    case '(':
        return single(Token::LParen);
    case ')':
        return single(Token::RParen);
    case '{':
        return single(Token::LBrace);
    case '}':
        return single(Token::RBrace);
    case '[':
        return single(Token::LBracket);
    case ']':
        return single(Token::RBracket);
    case ',':
        return single(Token::Comma);
    case '.':
        return single(Token::Dot);
    case '-':
        return single(Token::Minus);
    case '=':
        if (next == u'=')
            return comparison(Op::EqualTo, 2);
        if (next == u'<')
            return comparison(Op::LessThanOrEqualTo, 2);
        if (next == u'>')
            return comparison(Op::GreaterThanOrEqualTo, 2);
        return comparison(Op::EqualTo, 1);
    case '!':
        if (next == u'=')
            return comparison(Op::NotEqualTo, 2);
        return single(Token::NotSymbol);
    case '<':
        if (next == u'=')
            return comparison(Op::LessThanOrEqualTo, 2);
        if (next == u'>')
            return comparison(Op::NotEqualTo, 2);
        return comparison(Op::LessThan, 1);
    case '>':
        if (next == u'=')
            return comparison(Op::GreaterThanOrEqualTo, 2);
        return comparison(Op::GreaterThan, 1);
    case '&':
        if (next == u'&') {
            m_token = Token::AndSymbol;
            m_pos += 2;
            return;
        }
        break;
    case '|':
        if (next == u'|') {
            m_token = Token::OrSymbol;
            m_pos += 2;
            return;
        }
        break;
    case '"':
    case '\'':
        return lexString(c);
    case '%':
        if (next == u'@' || next == u'd' || next == u'i') {
            m_token = Token::Placeholder;
            m_tokenText = m_text.mid(m_pos, 2);
            m_pos += 2;
            return;
        }
        ++m_pos;
        failHere(next == u'K' ? QStringLiteral("key path arguments (%K) are not supported")
                              : QStringLiteral("unsupported format placeholder"));
    case '$':
        ++m_pos;
        failHere(QStringLiteral("variables are not supported"));
    case '@':
        if (isIdentifierStart(next)) {
            ++m_pos;
            while (m_pos < n && isIdentifierChar(m_text.at(m_pos)))
                ++m_pos;
            m_token = Token::AtWord;
            m_tokenText = m_text.mid(m_start, m_pos - m_start);
            return;
        }
        break;
    default:
        if (isDigit(c))
            return lexNumber();
        if (isIdentifierStart(c)) {
            while (m_pos < n && isIdentifierChar(m_text.at(m_pos)))
                ++m_pos;
            m_token = Token::Word;
            m_tokenText = m_text.mid(m_start, m_pos - m_start);
            return;
        }
        break;
    }
    ++m_pos;
    failHere(QStringLiteral("unexpected character"));
}

void PredicateParser::lexString(QChar quote)
{
    const qsizetype n = m_text.size();
    ++m_pos;
    QString value = QStringLiteral(""); // "" is an empty text, not a null one
    for (;;) {
        if (m_pos >= n)
            fail(QStringLiteral("unterminated string starting at offset %1").arg(m_start));
        const QChar c = m_text.at(m_pos++);
        if (c == quote)
            break;
        if (c != u'\\') {
            value += c;
            continue;
        }
        if (m_pos >= n)
            fail(QStringLiteral("unterminated string starting at offset %1").arg(m_start));
        const QChar e = m_text.at(m_pos++);
        switch (e.unicode()) {
        case 'n':
            value += u'\n';
            break;
        case 't':
            value += u'\t';
            break;
        case 'r':
            value += u'\r';
            break;
        case '"':
        case '\'':
        case '\\':
            value += e;
            break;
        case 'u': {
            uint code = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = m_pos < n ? hexValue(m_text.at(m_pos)) : -1;
                if (digit < 0)
                    fail(QStringLiteral("invalid \\u escape in the string starting at offset %1").arg(m_start));
                code = code * 16 + uint(digit);
                ++m_pos;
            }
            value += QChar(char16_t(code));
            break;
        }
        default:
            // Unknown escapes stay as written (regular expressions such as "\d" keep their meaning).
            value += u'\\';
            value += e;
        }
    }
    m_token = Token::String;
    m_tokenValue = value;
}

void PredicateParser::lexNumber()
{
    const qsizetype n = m_text.size();
    if (m_text.at(m_pos) == u'0' && m_pos + 1 < n && (m_text.at(m_pos + 1) == u'x' || m_text.at(m_pos + 1) == u'X')) {
        m_pos += 2;
        const qsizetype digits = m_pos;
        while (m_pos < n && hexValue(m_text.at(m_pos)) >= 0)
            ++m_pos;
        bool ok = false;
        const qlonglong v = m_text.mid(digits, m_pos - digits).toLongLong(&ok, 16);
        if (!ok)
            failHere(QStringLiteral("invalid hexadecimal number"));
        m_token = Token::Number;
        m_tokenValue = v;
    } else {
        bool floating = false;
        while (m_pos < n && isDigit(m_text.at(m_pos)))
            ++m_pos;
        if (m_pos + 1 < n && m_text.at(m_pos) == u'.' && isDigit(m_text.at(m_pos + 1))) {
            floating = true;
            m_pos += 2;
            while (m_pos < n && isDigit(m_text.at(m_pos)))
                ++m_pos;
        }
        if (m_pos < n && (m_text.at(m_pos) == u'e' || m_text.at(m_pos) == u'E')) {
            qsizetype p = m_pos + 1;
            if (p < n && (m_text.at(p) == u'+' || m_text.at(p) == u'-'))
                ++p;
            if (p < n && isDigit(m_text.at(p))) {
                floating = true;
                m_pos = p;
                while (m_pos < n && isDigit(m_text.at(m_pos)))
                    ++m_pos;
            }
        }
        const QString text = m_text.mid(m_start, m_pos - m_start);
        bool ok = false;
        m_token = Token::Number;
        if (!floating) {
            const qlonglong v = text.toLongLong(&ok);
            if (ok)
                m_tokenValue = v;
        }
        if (!ok) {
            const double d = text.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                failHere(QStringLiteral("number out of range"));
            m_tokenValue = d;
        }
    }
    if (m_pos < n && isIdentifierChar(m_text.at(m_pos)))
        failHere(QStringLiteral("invalid number"));
}

Predicate PredicateParser::parseOr()
{
    QList<Predicate> parts { parseAnd() };
    while (m_token == Token::OrSymbol || atKeyword("OR")) {
        advance();
        parts << parseAnd();
    }
    return parts.size() == 1 ? parts.first() : Predicate::orPredicate(parts);
}

Predicate PredicateParser::parseAnd()
{
    QList<Predicate> parts { parseNot() };
    while (m_token == Token::AndSymbol || atKeyword("AND")) {
        advance();
        parts << parseNot();
    }
    return parts.size() == 1 ? parts.first() : Predicate::andPredicate(parts);
}

Predicate PredicateParser::parseNot()
{
    if (m_token == Token::NotSymbol || atKeyword("NOT")) {
        enter();
        advance();
        Predicate p = Predicate::notPredicate(parseNot());
        leave();
        return p;
    }
    if (m_token == Token::LParen) {
        enter();
        advance();
        Predicate p = parseOr();
        if (m_token != Token::RParen)
            failHere(QStringLiteral("expected \")\""));
        advance();
        leave();
        return p;
    }
    if (atKeyword("TRUEPREDICATE")) {
        advance();
        return Predicate::truePredicate();
    }
    if (atKeyword("FALSEPREDICATE")) {
        advance();
        return Predicate::falsePredicate();
    }
    return parseComparison();
}

Predicate PredicateParser::parseComparison()
{
    using Op = Predicate::Operator;
    Predicate::Quantifier quantifier = Predicate::Quantifier::Direct;
    if (atKeyword("ANY") || atKeyword("SOME"))
        quantifier = Predicate::Quantifier::Any;
    else if (atKeyword("ALL"))
        quantifier = Predicate::Quantifier::All;
    else if (atKeyword("NONE"))
        quantifier = Predicate::Quantifier::None;
    if (quantifier != Predicate::Quantifier::Direct)
        advance();

    const Expression left = parseExpression();
    Op op;
    if (m_token == Token::Comparison)
        op = m_tokenOperator;
    else if (atKeyword("LIKE"))
        op = Op::Like;
    else if (atKeyword("CONTAINS"))
        op = Op::Contains;
    else if (atKeyword("BEGINSWITH"))
        op = Op::BeginsWith;
    else if (atKeyword("ENDSWITH"))
        op = Op::EndsWith;
    else if (atKeyword("MATCHES"))
        op = Op::Matches;
    else if (atKeyword("IN"))
        op = Op::In;
    else if (atKeyword("BETWEEN"))
        failHere(QStringLiteral("BETWEEN is not supported"));
    else if (m_token == Token::LParen)
        failHere(QStringLiteral("function expressions are not supported"));
    else
        failHere(QStringLiteral("expected a comparison operator"));
    advance();
    const Predicate::Options options = parseOptions();
    const Expression right = parseExpression();
    const Predicate p = Predicate::comparison(left, op, right, quantifier, options);
    if (!p.isValid())
        fail(p.errorString());
    return p;
}

Predicate::Options PredicateParser::parseOptions()
{
    if (m_token != Token::LBracket)
        return Predicate::NoOptions;
    advance();
    if (m_token != Token::Word)
        failHere(QStringLiteral("expected comparison options such as [c] or [cd]"));
    Predicate::Options options;
    for (const QChar c : m_tokenText) {
        if (c == u'c' || c == u'C')
            options |= Predicate::CaseInsensitive;
        else if (c == u'd' || c == u'D')
            options |= Predicate::DiacriticInsensitive;
        else
            failHere(QStringLiteral("unsupported comparison option"));
    }
    advance();
    if (m_token != Token::RBracket)
        failHere(QStringLiteral("expected \"]\""));
    advance();
    return options;
}

Expression PredicateParser::parseExpression()
{
    switch (m_token) {
    case Token::String:
    case Token::Number: {
        const Expression e = Expression::constant(m_tokenValue);
        advance();
        return e;
    }
    case Token::Minus: {
        advance();
        if (m_token != Token::Number)
            failHere(QStringLiteral("expected a number after \"-\""));
        const QVariant v = m_tokenValue;
        advance();
        if (v.typeId() == QMetaType::Double)
            return Expression::constant(-v.toDouble());
        return Expression::constant(-v.toLongLong());
    }
    case Token::Placeholder: {
        if (m_nextArgument >= m_arguments.size())
            failHere(QStringLiteral("missing argument for %1").arg(m_tokenText));
        const QVariant argument = m_arguments.at(m_nextArgument++);
        if (m_tokenText != QLatin1String("%@")) {
            if (!kvc::isNumber(argument) || argument.typeId() == QMetaType::Double
                || argument.typeId() == QMetaType::Float)
                failHere(QStringLiteral("argument %1 is not an integer").arg(m_nextArgument));
            advance();
            return Expression::constant(argument.toLongLong());
        }
        advance();
        return Expression::constant(argument);
    }
    case Token::LBrace: {
        enter();
        advance();
        QVariantList values;
        if (m_token != Token::RBrace) {
            for (;;) {
                const Expression e = parseExpression();
                if (!e.isConstant())
                    fail(QStringLiteral("only constant values are allowed between { and }"));
                values << e.constantValue();
                if (m_token != Token::Comma)
                    break;
                advance();
            }
        }
        if (m_token != Token::RBrace)
            failHere(QStringLiteral("expected \"}\""));
        advance();
        leave();
        return Expression::constant(values);
    }
    case Token::Word: {
        QVariant constant;
        bool isConstant = true;
        if (atKeyword("YES") || atKeyword("TRUE"))
            constant = true;
        else if (atKeyword("NO") || atKeyword("FALSE"))
            constant = false;
        else if (atKeyword("NIL") || atKeyword("NULL"))
            constant = QVariant();
        else
            isConstant = false;
        if (isConstant) {
            advance();
            return Expression::constant(constant);
        }
        if (isFunctionWord(m_tokenText))
            failHere(QStringLiteral("%1 is not supported").arg(m_tokenText.toUpper()));
        if (isReservedWord(m_tokenText))
            failHere(QStringLiteral("expected a value or key path"));
        return parseKeyPath();
    }
    case Token::AtWord:
        return parseKeyPath();
    default:
        failHere(QStringLiteral("expected a value or key path"));
    }
}

Expression PredicateParser::parseKeyPath()
{
    static const QStringList collectionOperators { QStringLiteral("@count"), QStringLiteral("@min"),
        QStringLiteral("@max"), QStringLiteral("@avg"), QStringLiteral("@sum") };
    QStringList keys;
    for (;;) {
        if (m_token == Token::Word) {
            keys << (keys.isEmpty() && equalsKeyword(m_tokenText, "SELF") ? QStringLiteral("SELF") : m_tokenText);
        } else if (m_token == Token::AtWord) {
            if (!collectionOperators.contains(m_tokenText))
                failHere(QStringLiteral("unsupported collection operator"));
            keys << m_tokenText;
        } else {
            failHere(QStringLiteral("expected a key"));
        }
        advance();
        if (m_token == Token::LParen)
            failHere(QStringLiteral("function expressions are not supported"));
        if (m_token != Token::Dot)
            break;
        advance();
    }
    return Expression::keyPath(keys.join(QLatin1Char('.')));
}
