/*
 * Puts a word joiner between the characters of each match of one fixed pattern (year-based period
 * labels and one fixed term) so that a wrapping line cannot split them. Existing joiners are
 * removed first, and withoutJoiners strips them again for reading.
 */
#include "widgets/whole_words.h"

#include <QRegularExpression>

namespace tavrino {

QString keepWordsWhole(const QString& text) {
    static const QRegularExpression words(QStringLiteral("\\d{4}年(?:\\d{1,2}月|第\\d季度|度)|入库"));
    // Joined afresh, so that a text passed twice is joined once.
    const QString plain = withoutJoiners(text);
    QString out;
    out.reserve(plain.size() + 8);
    qsizetype last = 0;
    for (auto it = words.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch hit = it.next();
        out += QStringView(plain).mid(last, hit.capturedStart() - last);
        const QStringView word = hit.capturedView();
        // Joiners go only between characters, so a two-character match gets exactly one.
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (i > 0) out += kWordJoiner;
            out += word[i];
        }
        last = hit.capturedEnd();
    }
    out += QStringView(plain).mid(last);
    return out;
}

QString withoutJoiners(QString text) { return text.remove(kWordJoiner); }

}  // namespace tavrino
