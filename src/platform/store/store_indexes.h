#pragma once

#include <QList>
#include <QStringList>

namespace cloud {

// One index of the embedded engine, like an entry of the hosted database's
// index file. A collection index serves queries on one collection under one
// parent; a group index serves collection-group queries.
struct IndexDefinition {
    const char* collection;
    QStringList fields;   // dotted field paths, in index order
    bool group = false;
};

// Every index the engine keeps; opening a file creates the missing ones and
// drops indexes that are no longer listed.
const QList<IndexDefinition>& storeIndexes();

}  // namespace cloud
