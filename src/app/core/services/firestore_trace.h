#pragma once

#include <QString>
#include <QStringList>

#include <exception>

// The developer-log lines of traced cloud reads, on the "FirestoreTrace"
// channel, so support can follow which reads a screen made and what came back.
namespace firestore_trace {

QString flag(bool value);
// "[a, b]"; an empty list is "[]".
QString list(const QStringList& items);

// "TRACE Firestore GET <what>[ <operation>]".
void get(const QString& what, const QString& operation = {});
// "TRACE Firestore OK <path> exists=<bool>".
void okDocument(const QString& path, bool exists);
// "TRACE Firestore OK <text>" for lines whose tail the caller composes.
void ok(const QString& text);
// "TRACE Firestore ERROR <what>", with the failure attached.
void error(const QString& what, const std::exception& failure);
// A free-form line on the same channel.
void line(const QString& text);

}  // namespace firestore_trace
