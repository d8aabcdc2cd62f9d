#pragma once
// A control that shows a table of the data module: the data grid and the data-aware editors.
// The main window's record commands (first, next, insert, post, ...) act on the table of the
// data-bound control that has the focus in the active child window.

namespace nb {

class Table;

class DataBoundControl {
public:
    virtual ~DataBoundControl() = default;
    // The table the control shows, or null while it is bound to none.
    virtual Table* BoundTable() const = 0;
    // Writes what the user typed and has not yet handed to the table (editors do this when
    // they lose the focus; the record commands ask first). False when the value was refused.
    virtual bool UpdateRecord() { return true; }
    // The control only shows its table: the record commands that would change it are not offered.
    virtual bool ShowsOnly() const { return false; }
};

}   // namespace nb
