#pragma once
// Reads a PDF back with poppler's command-line tools: the words with their boxes (in points, from
// the page's top-left corner) and pages rendered to images.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "core/temp_dir.h"

namespace tavrino::test {

struct PdfWord {
    int page = 0;  // from 1
    QString text;  // NFKC-normalised
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double xCenter() const { return (xMin + xMax) / 2; }
    double yCenter() const { return (yMin + yMax) / 2; }
};

// The PDF engine maps some ideographs to look-alike radicals in the text layer (用 to ⽤, 长 to ⻓);
// NFKC of those radicals undoes most of them (full NFKC would also turn "：" into ":"), the rest
// are listed here.
inline QString readableText(const QString& raw) {
    QString s;
    for (const QChar c : raw) {
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) s += QString(c).normalized(QString::NormalizationForm_KC);
        else s += c;
    }
    // Simplified forms from the radicals supplement, which NFKC leaves alone.
    static const std::pair<char16_t, char16_t> simplified[] = {
        {0x2EC5, 0x89C1} /*见*/, {0x2EC6, 0x89D2} /*角*/, {0x2EC9, 0x8D1D} /*贝*/, {0x2ECB, 0x8F66} /*车*/,
        {0x2ED3, 0x957F} /*长*/, {0x2ED4, 0x95E8} /*门*/, {0x2EDA, 0x9875} /*页*/, {0x2EDB, 0x98CE} /*风*/,
        {0x2EDC, 0x98DE} /*飞*/, {0x2EE2, 0x9A6C} /*马*/, {0x2EE5, 0x9C7C} /*鱼*/, {0x2EE6, 0x9E1F} /*鸟*/};
    for (const auto& [radical, ideograph] : simplified) s.replace(QChar(radical), QChar(ideograph));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

class PdfReadback {
public:
    explicit PdfReadback(const QByteArray& pdf) : path_(QString::fromStdString((dir_ / "doc.pdf").string())) {
        QFile f(path_);
        f.open(QIODevice::WriteOnly);
        f.write(pdf);
    }

    QString run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    std::vector<PdfWord> words() const {
        const QString xml = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path_, QStringLiteral("-")});
        std::vector<PdfWord> out;
        static const QRegularExpression tag(
            QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        int page = 0;
        for (auto it = tag.globalMatch(xml); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(0).startsWith(QStringLiteral("<page"))) {
                ++page;
                continue;
            }
            out.push_back({page, readableText(m.captured(5)), m.captured(1).toDouble(), m.captured(2).toDouble(),
                           m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
        return out;
    }

    // The plain text of all pages, one form feed between pages.
    QString text() const {
        return readableText(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path_, QStringLiteral("-")}));
    }

    QString info() const { return run(QStringLiteral("pdfinfo"), {path_}); }

    QImage render(int page, int dpi) const {
        const QString prefix = QString::fromStdString((dir_ / "page").string());
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), path_, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    }

    const QString& path() const { return path_; }

private:
    TempDir dir_;
    QString path_;
};

}  // namespace tavrino::test
