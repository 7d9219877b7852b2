/*
 * Settles the order of a query that names none: by the field of its first range, not-equal or
 * not-in filter, ascending.
 */
#include "platform/store/document_backend.h"

namespace cloud {

QList<OrderBy> effectiveOrderBy(const QuerySpec& q)
{
    if (!q.orderBy.isEmpty())
        return q.orderBy;
    for (const FieldFilter& f : q.filters) {
        switch (f.op) {
        case FilterOp::Less:
        case FilterOp::LessOrEqual:
        case FilterOp::Greater:
        case FilterOp::GreaterOrEqual:
        case FilterOp::NotEqual:
        case FilterOp::NotIn:
            return {OrderBy{f.field, false}};
        default:
            break;
        }
    }
    // Equality and array filters imply no order.
    return {};
}

}  // namespace cloud
