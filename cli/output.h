#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// What every command writes with: its two streams (UTF-8), the way it ends on an error, and the
// messages more than one command gives, so that they read the same everywhere.
namespace orvelle::cli {

// The usage of every command, as `orvelle --help` prints it.
extern const char* const UsageText;

extern const QString NoHiddenDataText;
extern const QString EmptyKeyListText;

QTextStream& out();
QTextStream& err();

// Prints "orvelle: MESSAGE" on standard error after what was written on standard output, and
// returns code.
int fail(int code, const QString& message);
// Prints the message, when there is one, then the usage text; returns the usage exit code.
int usage(const QString& message = {}, const char* text = UsageText);

// For the commands that list or change groups, contacts and keys: the store's failure, or the lines.
int printLines(const Result<QStringList>& lines);
int storeFailure(const Status& s);
// Ends a command that changed the store: its failure, or the line that says what changed.
int reportChange(const Status& s, const QString& done);

} // namespace orvelle::cli
