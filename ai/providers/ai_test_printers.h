/*
 * PrintTo overloads that GoogleTest finds through argument-dependent lookup when it prints a
 * value, which is why each stands in the namespace of its type: kv for the AI types, Qt's for
 * QString and QStringList.
 */
#pragma once
// Readable failure output for the AI tests.

#include "ai/providers/ai_request.h"

#include <QStringList>

#include <ostream>

namespace kv {

inline void PrintTo(const AIStreamEvent& event, std::ostream* os)
{
    *os << describeStreamEvent(event).toStdString();
}

inline void PrintTo(const AIProviderError& error, std::ostream* os)
{
    *os << "AIProviderError(" << error.errorDescription().toStdString() << ")";
}

} // namespace kv

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE
