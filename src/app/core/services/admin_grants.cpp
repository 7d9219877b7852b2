/*
 * Builds the maps that grant or withdraw supervision purely from the values passed in; nothing
 * here reads or writes the store. A promotion expresses its list changes as array unions and
 * removals, so other people's entries survive without being read. A demotion writes the remaining
 * company list whole, so its caller has to pass a profile read in the same transaction. Both run
 * the stored role through keptRole before writing it.
 */
#include "services/admin_grants.h"

#include "platform/store/field_value.h"

namespace admin_grants {
namespace {

// A missing key or a value of another type reads as empty, so a malformed field counts as absent.
QString text(const QVariantMap& doc, const QString& key)
{
    const QVariant v = doc.value(key);
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

QStringList texts(const QVariantList& values)
{
    QStringList out;
    for (const QVariant& v : values)
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    return out;
}

QString lowerEmail(const QString& email)
{
    const QString e = email.trimmed().toLower();
    return e.contains(QLatin1Char('@')) ? e : QString();
}

QVariant unionOf(const QString& value)
{
    return cloud::FieldValue::arrayUnion(QVariantList{value});
}

QVariant removalOf(const QString& value)
{
    return cloud::FieldValue::arrayRemove(QVariantList{value});
}

}  // namespace

QString keptRole(const QString& stored, const QString& otherwise)
{
    return stored == QLatin1String("superAdmin") || stored == QLatin1String("owner") ? stored : otherwise;
}

Promotion promotion(const QVariantMap& profile, const QString& uid, const QString& empresaId, const QString& givenEmail,
                    const QString& nombre, const QString& workerId)
{
    const QString storedEmail = text(profile, QStringLiteral("email"));
    Promotion out;
    // A stored "worker" or a missing role becomes "admin", while "owner" stays "owner".
    out.profile.insert(QStringLiteral("rol"), keptRole(text(profile, QStringLiteral("rol")), QStringLiteral("admin")));
    out.profile.insert(QStringLiteral("empresasAdmin"), unionOf(empresaId));
    out.profile.insert(QStringLiteral("empresasTrabajo"), unionOf(empresaId));
    const QVariant activo = profile.value(QStringLiteral("activo"));
    // A stored false survives, so promoting a deactivated account does not reactivate it.
    out.profile.insert(QStringLiteral("activo"), activo.typeId() == QMetaType::Bool ? activo : QVariant(true));
    // An address typed by an administrator is kept for display but is not
    // a lookup key: nobody proved it belongs to this account.
    if (storedEmail.isEmpty() && givenEmail.contains(QLatin1Char('@')))
        out.profile.insert(QStringLiteral("email"), givenEmail);
    if (text(profile, QStringLiteral("nombre")).isEmpty() && !nombre.isEmpty())
        out.profile.insert(QStringLiteral("nombre"), nombre);

    out.company.insert(QStringLiteral("admins"), unionOf(uid));
    if (!workerId.isEmpty()) {
        out.company.insert(QStringLiteral("adminWorkerIds"), unionOf(workerId));
        out.company.insert(QStringLiteral("pendingAdminWorkerIds"), removalOf(workerId));
    }
    // His invitation, by the address he is known by, is taken up.
    const QString pending = lowerEmail(storedEmail.isEmpty() ? givenEmail : storedEmail);
    if (!pending.isEmpty())
        out.company.insert(QStringLiteral("pendingAdminEmails"), removalOf(pending));
    return out;
}

std::optional<QVariantMap> demotedProfile(const QVariantMap& profile, const QVariantList& companyAdmins,
                                          const QString& uid, const QString& empresaId)
{
    const QStringList supervised = texts(profile.value(QStringLiteral("empresasAdmin")).toList());
    if (!texts(companyAdmins).contains(uid) && !supervised.contains(empresaId))
        return std::nullopt;
    // Blank and repeated ids are dropped on the way. Withdrawing B from [A, B, A] leaves [A] and
    // the role "admin"; withdrawing B from [B] leaves an empty list and the role "worker", unless
    // keptRole holds on to an owner role.
    QVariantList remaining;
    for (const QString& id : supervised)
        if (!id.trimmed().isEmpty() && id != empresaId && !remaining.contains(id))
            remaining.append(id);
    const QString rol = keptRole(text(profile, QStringLiteral("rol")),
                                 remaining.isEmpty() ? QStringLiteral("worker") : QStringLiteral("admin"));
    return QVariantMap{{QStringLiteral("rol"), rol}, {QStringLiteral("empresasAdmin"), remaining}};
}

}  // namespace admin_grants
