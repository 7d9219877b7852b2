#pragma once

#include <QString>

// Joins two fragments of a sentence ("Idioma cambiado a" + "Español") with
// one blank, except where Chinese and Japanese write none: next to
// full-width punctuation ("言語を変更しました：" + "日本語") and between two
// ideographs or kana.
QString joinTextFragments(const QString& head, const QString& tail);
