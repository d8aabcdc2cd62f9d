#pragma once
// Batch printing: one report of one crew, or of every crew in turn, from a store file into
// one PDF, through the same layouts, engine and painter as the preview.
//
//   normbook-store report KIND STORE OUT.pdf [--crew ID | --all]
//   KIND: crewlist, devtype4, devtype5, normstate

#include <iosfwd>
#include <string>
#include <vector>

namespace nb::report {

// `args` are the words after "report". Returns 0 when the PDF was written, 1 when the store,
// the crew or the file failed, 2 for a bad command line; no PDF is left after a failure.
int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The lines of the store tool's help about the command.
std::string ReportCommandUsage();

}   // namespace nb::report
