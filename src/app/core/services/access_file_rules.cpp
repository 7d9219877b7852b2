#include "services/access_file_rules.h"

#include <QStringList>

namespace access_rules {

namespace {

// The worker the photo shows is the actor: his confirmed session, or the
// account his active document names.
bool photoIsOwn(const FileInfo& file, const Doc& worker, const Context& c)
{
    if (file.workerId.isEmpty())
        return false;
    if (file.workerId == c.rights.sessionWorkerId)
        return true;
    return !c.actor.uid.isEmpty() && activeWorker(worker) && linkedAccount(worker) == c.actor.uid;
}

}  // namespace

FileInfo classifyFile(const QString& path)
{
    const QStringList s = path.split(QLatin1Char('/'));
    for (const QString& segment : s)
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
    if (s.size() == 3 && s[0] == QLatin1String("empresas"))
        return {FileKind::CompanyFile, s[1], {}, {}};
    if (s.size() == 4 && s[0] == QLatin1String("trabajadores"))
        return {FileKind::WorkerPhoto, s[1], s[2], {}};
    static const QLatin1StringView profilePrefix("profile_");
    if (s.size() == 2 && s[0] == QLatin1String("perfiles") && s[1].startsWith(profilePrefix)) {
        const QString uid = s[1].mid(profilePrefix.size()).section(QLatin1Char('.'), 0, -2);
        if (!uid.isEmpty())
            return {FileKind::ProfilePhoto, {}, {}, uid};
    }
    return {};
}

bool mayReadFile(const FileInfo& file, const Doc& worker, const Context& c)
{
    if (c.actor.isNobody() && !c.actor.sharedDevice)
        return false;
    const CompanyPermissions r = c.rights.combined();
    switch (file.kind) {
    case FileKind::CompanyFile: {
        // Whoever may read the company's document sees its logos.
        PathInfo company{Kind::Company, file.empresaId, file.empresaId};
        return mayRead(company, std::nullopt, c);
    }
    case FileKind::WorkerPhoto:
        // A shared clock-in device shows the photo beside the worker's name
        // in its list, as long as it may list him.
        if (c.actor.isNobody())
            return !file.workerId.isEmpty() && mayRead({Kind::Worker, file.empresaId, file.workerId}, worker, c);
        return r.canViewWorkers || photoIsOwn(file, worker, c);
    case FileKind::ProfilePhoto:
        // Shown beside the person's name wherever the program lists him.
        return !c.actor.isNobody();
    case FileKind::Other:
        break;
    }
    return false;
}

bool mayWriteFile(const FileInfo& file, const Doc& worker, const Context& c)
{
    if (c.actor.isNobody())
        return false;
    const CompanyPermissions r = c.rights.combined();
    switch (file.kind) {
    case FileKind::CompanyFile:
        return r.canEditCompanySettings;
    case FileKind::WorkerPhoto:
        return r.canEditWorkers || photoIsOwn(file, worker, c);
    case FileKind::ProfilePhoto:
        return !file.uid.isEmpty() && file.uid == c.actor.uid;
    case FileKind::Other:
        break;
    }
    return false;
}

}  // namespace access_rules
