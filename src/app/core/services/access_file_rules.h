#pragma once

#include "services/access_rules.h"

#include <QString>

// Who may read and store each stored file (photos, logos), from the same
// facts as the documents' rules: a company's files follow its document, a
// worker's photo follows his worker document.
namespace access_rules {

enum class FileKind {
    CompanyFile,  // empresas/{e}/{name}: its logos
    WorkerPhoto,  // trabajadores/{e}/{workerId}/{name}
    ProfilePhoto,  // perfiles/profile_{uid}.{extension}
    Other,  // nobody's
};

struct FileInfo {
    FileKind kind = FileKind::Other;
    QString empresaId;
    QString workerId;
    QString uid;  // a profile photo's account
};
FileInfo classifyFile(const QString& path);

// `context.rights` are the actor's in the file's company; for a worker's
// photo, `worker` is his document there.
bool mayReadFile(const FileInfo& file, const Doc& worker, const Context& context);
bool mayWriteFile(const FileInfo& file, const Doc& worker, const Context& context);

}  // namespace access_rules
