#pragma once
#include <QString>

// Writes every user table of the Jet 4 file at `path` to standard output as one JSON
// document, values as the import reads them: texts, numbers, yes/no as true/false,
// dates in our text form, currency as a decimal text with four places, OLE and binary
// values as their length, SHA-256 and what picture they hold. Throws data::Error.
void dumpJetFile(const QString &path);
