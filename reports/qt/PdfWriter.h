#pragma once
// Writes report pages into a PDF file (A4 landscape as laid out), through the page painter.

#include <QString>

#include "reports/engine/DisplayList.h"

namespace nb::report {

// Writes every page of `doc` to `path`. The file is written beside its place and renamed into
// place only when complete, so an existing file is replaced only by a whole document. Returns
// false with the reason in `error` (nothing left at `path` then, or the old file untouched).
bool WritePdf(const Document& doc, const QString& path, QString* error);

}   // namespace nb::report
