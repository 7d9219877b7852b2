// Run by the build: makes the empty store file the program carries and
// copies at its first start, through the store's own schema code.
//   kalvento-empty-store <output file>
#include "platform/store/sqlite_document_store.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const QString out = QFile::decodeName(argv[1]);
    // A rebuild makes it anew from the schema of that build.
    QFile::remove(out);
    if (!cloud::SqliteDocumentStore::writeEmptyFile(out)) {
        std::fprintf(stderr, "%s: could not make %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
