#pragma once

#include <QString>

// Joins two fragments of a sentence ("Idioma cambiado a" + "Español") with
// one blank, except where Chinese and Japanese write none: next to
// full-width punctuation ("言語を変更しました：" + "日本語") and between two
// ideographs or kana.
QString joinTextFragments(const QString& head, const QString& tail);

// A running label with its ellipsis ("Enviando a" -> "Enviando a…"); a text
// that already ends in one ("Envoi…", "A enviar...") keeps it alone.
QString withEllipsis(const QString& text);

// A sentence closed with the full stop of its language: "。" in Chinese and
// Japanese, "." elsewhere.
QString endSentence(const QString& text, const QString& lang);
