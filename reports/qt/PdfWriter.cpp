/*
 * Prints a finished document into a PDF through a file that replaces the target only on commit.
 * The path is resolved first, then the pages are painted at the reference resolution, and the
 * painter and writer are both finished before the file is checked and committed. Each failure
 * returns false, with its reason passed on when the caller gave a place for it.
 */
#include "reports/qt/PdfWriter.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include "data/OutputFile.h"
#include "reports/qt/PagePainter.h"

namespace nb::report {

bool WritePdf(const Document& doc, const QString& path, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (doc.pages.empty()) return fail(QStringLiteral("В отчете нет страниц"));
    // The file to write: a link is written through, anything else that is no regular file is refused.
    QString target;
    try {
        // OutputTarget works on the file name in the system's encoding, so the path is encoded for
        // it and its answer decoded back.
        target = QFile::decodeName(QByteArray::fromStdString(OutputTarget(QFile::encodeName(path).toStdString())));
    } catch (const OutputRefused& e) {
        return fail(QString::fromStdString(e.Reason()));
    } catch (const std::exception& e) { return fail(QString::fromStdString(e.what())); }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setResolution(static_cast<int>(kReferenceDpi));
        // The page size is given upright and the orientation turns it: a sheet of 297 by 210 mm
        // becomes 210 by 297 with Landscape.
        const bool landscape = doc.setup.width > doc.setup.height;
        const QPageSize size(
            landscape ? QSizeF(doc.setup.height, doc.setup.width) : QSizeF(doc.setup.width, doc.setup.height),
            QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
        writer.setPageLayout(
            QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setCreator(QStringLiteral("Normbook"));
        writer.setTitle(QStringLiteral("Normbook"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return fail(QStringLiteral("Не удалось начать запись PDF"));
        }
        const QRectF target(0, 0, writer.width(), writer.height());
        for (int i = 0; i < static_cast<int>(doc.pages.size()); ++i) {
            // The writer starts on its first page by itself; a call before that one would leave a
            // blank sheet in front.
            if (i > 0) writer.newPage();
            PaintPage(painter, doc, i, target);
        }
        painter.end();
    }
    // Write errors, such as a full disk, are asked for before the commit, so a damaged file never
    // replaces the old one.
    if (file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

}   // namespace nb::report
