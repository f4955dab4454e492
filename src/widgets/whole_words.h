#pragma once
// Words a wrapped line must not split. Qt may break Chinese text between any two characters, which
// tore "2026年11月" into "2026年" / "11月" and "入库" into "入" / "库" at the end of a line. A WORD
// JOINER (U+2060, invisible and without width) between their characters keeps each one whole.
#include <QString>

namespace tavrino {

inline constexpr QChar kWordJoiner = QChar(0x2060);

// `text` with a joiner inside every period label ("2026年11月", "2026年第4季度", "2026年度") and fixed
// term ("入库"). For the text of a label that wraps; what it reads stays the same.
QString keepWordsWhole(const QString& text);
// `text` as a person reads it: without the joiners.
QString withoutJoiners(QString text);

}  // namespace tavrino
