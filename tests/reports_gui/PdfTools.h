#pragma once
// Reading PDF files back with poppler's command-line tools.

#include <cstdio>
#include <string>

namespace reportgui {

inline std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// The text of a PDF as pdftotext -layout lays it out.
inline std::string PdfText(const std::string& path) {
    return Run("pdftotext -layout " + Quote(path) + " - 2>/dev/null");
}

// Page count from pdfinfo; -1 when it cannot read the file.
inline int PdfPages(const std::string& path) {
    const std::string info = Run("pdfinfo " + Quote(path) + " 2>/dev/null");
    const auto at = info.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::atoi(info.c_str() + at + 6);
}

// Page size in points ("842 x 595" for A4 landscape).
inline std::string PdfPageSize(const std::string& path) {
    const std::string info = Run("pdfinfo " + Quote(path) + " 2>/dev/null");
    const auto at = info.find("Page size:");
    if (at == std::string::npos) return {};
    std::string rest = info.substr(at + 10);
    rest = rest.substr(rest.find_first_not_of(' '));
    return rest.substr(0, rest.find(" pts"));
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}   // namespace reportgui
